// SPDX-License-Identifier: GPL-3.0-or-later
#include "ptyups.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace pellix::sim {

namespace {

// Opens one end of a serial line, either the master of a new pseudo-terminal or a real device,
// sets it to raw mode and moves bytes through a non-blocking descriptor. Both factories return an
// owning object, or null with the reason in the optional error string. Reads and writes repeat
// until the kernel has nothing more to give or take, and they tell a dead line from an idle or
// full one. After hangUp both descriptors are -1, and reads and writes fail at once.
std::string systemError(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

void setError(std::string *error, std::string text)
{
    if (error)
        *error = std::move(text);
}

bool makeRaw(int fd, bool setSpeed)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    // CLOCAL ignores the modem control lines, so a cable that carries no carrier signal does not
    // count as a hang-up.
    t.c_cflag |= CLOCAL | CREAD;
    // cfmakeraw already gives eight data bits without parity but leaves stop bits and hardware
    // flow control as it found them, so they are cleared here.
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (setSpeed && (::cfsetispeed(&t, B4800) != 0 || ::cfsetospeed(&t, B4800) != 0))
        return false;
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

} // namespace

PtyUps::PtyUps(int fd, int slaveFd, std::string path)
    : m_fd(fd), m_slaveFd(slaveFd), m_path(std::move(path))
{
}

PtyUps::~PtyUps()
{
    hangUp();
}

std::unique_ptr<PtyUps> PtyUps::openPty(std::string *error)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        setError(error, systemError("posix_openpt"));
        return nullptr;
    }
    const char *name = nullptr;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || !(name = ::ptsname(master))) {
        setError(error, systemError("preparing the pseudo-terminal"));
        ::close(master);
        return nullptr;
    }
    std::string path(name);
    const int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0 || !makeRaw(slave, false) ||
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
        // The message is built before the closes below, because close can overwrite errno.
        setError(error, systemError(path.c_str()));
        if (slave >= 0)
            ::close(slave);
        ::close(master);
        return nullptr;
    }
    return std::unique_ptr<PtyUps>(new PtyUps(master, slave, std::move(path)));
}

std::unique_ptr<PtyUps> PtyUps::openDevice(const std::string &path, std::string *error)
{
    // O_NONBLOCK also keeps the open itself from waiting for a carrier, since CLOCAL is set only
    // later in makeRaw.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setError(error, systemError(path.c_str()));
        return nullptr;
    }
    if (!makeRaw(fd, true)) {
        setError(error, systemError(path.c_str()));
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<PtyUps>(new PtyUps(fd, -1, path));
}

std::optional<std::string> PtyUps::readAvailable()
{
    if (m_fd < 0)
        return std::nullopt;
    std::string out;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return out;
        // 0 (end of file) or a real error such as EIO: the line is gone.
        if (!out.empty())
            return out;
        // Reached only with nothing collected. Bytes read before the failure are returned first,
        // and the loss is left for a later call to report.
        return std::nullopt;
    }
}

bool PtyUps::write(std::string_view bytes)
{
    if (m_fd < 0)
        return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
    return true;
}

std::optional<std::size_t> PtyUps::writeSome(std::string_view bytes)
{
    if (m_fd < 0)
        return std::nullopt;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return sent;
        return std::nullopt;
    }
    return sent;
}

void PtyUps::hangUp()
{
    // The -1 marks make a second call harmless, which the destructor relies on after an explicit
    // hang-up. A real device has no slave descriptor, so only m_fd is closed for it.
    if (m_slaveFd >= 0)
        ::close(m_slaveFd);
    if (m_fd >= 0)
        ::close(m_fd);
    m_slaveFd = -1;
    m_fd = -1;
}

} // namespace pellix::sim
