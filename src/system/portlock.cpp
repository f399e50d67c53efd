// SPDX-License-Identifier: GPL-3.0-or-later
#include "portlock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/codec/escapedbytes.h"

namespace pellix {

namespace {

// A path or a process's name as a message shows it: both come from outside
// (a folder named by the user, a name a process gave itself), so control
// characters are shown as \xHH and a line feed forges no line.
std::string shown(const std::string &text)
{
    return EscapedBytes(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

bool isDirectory(const std::string &path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// At most `limit` bytes of a file, without following a symbolic link (a
// lock file is never one). nullopt with errno set when it cannot be read.
std::optional<std::string> readSmallFile(const std::string &path, std::size_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::string text(limit, '\0');
    ssize_t n = 0;
    do
        n = ::read(fd, text.data(), limit);
    while (n < 0 && errno == EINTR);
    const int saved = errno;
    ::close(fd);
    if (n < 0) {
        errno = saved;
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(n));
    return text;
}

} // namespace

std::string LockDirectory()
{
    if (const char *dir = std::getenv("PELLIX_LOCK_DIR"); dir && *dir)
        return dir;
    if (isDirectory("/run/lock"))
        return "/run/lock";
    return "/var/lock";
}

std::string LockFileName(const std::string &device)
{
    std::string name = device;
    if (name.rfind("/dev/", 0) == 0)
        name.erase(0, 5);
    else if (const auto slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    for (char &c : name)
        if (c == '/')
            c = '_';
    return "LCK.." + name;
}

std::optional<pid_t> LockHolderPid(const std::string &contents)
{
    // Binary first where it can only be binary: a native int of any PID
    // the kernel hands out has a zero byte, which a text lock never holds
    // (PID 2614 is "6", newline, 0, 0: read as text, that is PID 6).
    if (contents.size() == sizeof(int) && contents.find('\0') != std::string::npos) {
        int pid = 0;
        std::memcpy(&pid, contents.data(), sizeof pid);
        return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
    }
    // ASCII: blanks, digits, then the end or a newline (anything after the
    // first line is the writer's own business).
    std::size_t i = contents.find_first_not_of(' ');
    if (i != std::string::npos && contents[i] >= '0' && contents[i] <= '9') {
        long long pid = 0;
        std::size_t j = i;
        while (j < contents.size() && contents[j] >= '0' && contents[j] <= '9' && pid < 1LL << 31)
            pid = pid * 10 + (contents[j++] - '0');
        if ((j == contents.size() || contents[j] == '\n') && pid > 0 && pid < 1LL << 31)
            return static_cast<pid_t>(pid);
    }
    // Binary: exactly one native int.
    if (contents.size() == sizeof(int)) {
        int pid = 0;
        std::memcpy(&pid, contents.data(), sizeof pid);
        if (pid > 0)
            return static_cast<pid_t>(pid);
    }
    return std::nullopt;
}

bool ProcessAlive(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::string ProcessName(pid_t pid)
{
    auto name = readSmallFile("/proc/" + std::to_string(pid) + "/comm", 64);
    if (!name)
        return {};
    while (!name->empty() && name->back() == '\n')
        name->pop_back();
    return *name;
}

namespace {

// What a refusal says of the live process `pid` that holds a lock.
std::string inUseBy(pid_t pid)
{
    const std::string name = ProcessName(pid);
    return "in use by another program (PID " + std::to_string(pid) +
           (name.empty() ? "" : ", " + shown(name)) + ")";
}

} // namespace

std::optional<std::string> PortLock::acquire(const std::string &device, const std::string &folder)
{
    release();
    if (!isDirectory(folder))
        return std::nullopt; // no lock folder on this machine: flock alone
    const std::string lockPath = folder + "/" + LockFileName(device);
    char content[32];
    std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(::getpid()));

    // A stale lock removed by us may be replaced by another program's
    // between our removal and our link(); a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        // Written in full under another name, then linked into place, so no
        // one ever reads a half-written lock.
        std::string temp = folder + "/.LCK.pellix.XXXXXX";
        const int fd = ::mkstemp(temp.data());
        if (fd < 0)
            return std::nullopt; // the folder is not ours to write: flock alone
        ::fchmod(fd, 0644);
        const auto size = static_cast<ssize_t>(std::strlen(content));
        const bool written = ::write(fd, content, static_cast<std::size_t>(size)) == size;
        ::close(fd);
        const int linked = written ? ::link(temp.c_str(), lockPath.c_str()) : -1;
        const int linkError = errno;
        ::unlink(temp.c_str());
        if (!written)
            return std::nullopt;
        if (linked == 0) {
            struct stat info
            {
            };
            if (::lstat(lockPath.c_str(), &info) == 0) {
                m_path = lockPath;
                m_dev = info.st_dev;
                m_ino = info.st_ino;
            }
            return std::nullopt;
        }
        if (linkError != EEXIST)
            return std::nullopt;

        const auto held = readSmallFile(lockPath, 128);
        if (!held) {
            if (errno == ENOENT)
                continue; // removed meanwhile: try again
            return "in use by another program (its lock " + shown(lockPath) +
                   " cannot be read: " + std::strerror(errno) + ")";
        }
        if (const auto pid = LockHolderPid(*held); pid && ProcessAlive(*pid))
            return inUseBy(*pid);
        // Its process is gone. Another user's lock in the sticky folder
        // cannot be removed; it blocks no one, the device's flock holds.
        if (::unlink(lockPath.c_str()) != 0 && errno != ENOENT)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> LockHeldByAnother(const std::string &device, const std::string &folder)
{
    const auto held = readSmallFile(folder + "/" + LockFileName(device), 128);
    if (!held)
        return std::nullopt;
    const std::optional<pid_t> pid = LockHolderPid(*held);
    if (!pid || *pid == ::getpid() || !ProcessAlive(*pid))
        return std::nullopt;
    return inUseBy(*pid);
}

void PortLock::release()
{
    if (m_path.empty())
        return;
    struct stat info
    {
    };
    if (::lstat(m_path.c_str(), &info) == 0 && info.st_dev == m_dev && info.st_ino == m_ino) {
        const auto held = readSmallFile(m_path, 128);
        if (held && LockHolderPid(*held) == ::getpid())
            ::unlink(m_path.c_str());
    }
    m_path.clear();
}

} // namespace pellix
