// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/cli/backupstore.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "qt/cli/profilejson.h"
#include "qt/frontend/output.h"

namespace pellix {

namespace {

// A descriptor closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

BackupFailure failed(BackupStep step, const std::string &path, int error = errno)
{
    BackupFailure failure;
    failure.step = step;
    failure.path = path;
    failure.error = error;
    return failure;
}

int openFolder(const std::string &path)
{
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Makes each missing folder of `path` 0700, whatever the umask: the
// backups hold the settings of the site's units, and a folder others may
// write in lets them plant a link where the next backup goes.
std::optional<BackupFailure> makeFolders(const std::string &path)
{
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string folder = path.substr(0, end);
        if (!folder.empty() && folder.back() != '/') {
            if (::mkdir(folder.c_str(), 0700) == 0) {
                // The umask may have taken bits away; a folder made here is
                // not yet anyone else's, and O_NOFOLLOW keeps it that way.
                const Descriptor made(
                    ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (made.get() < 0 || ::fchmod(made.get(), 0700) != 0)
                    return failed(BackupStep::MakeFolder, folder);
            } else if (errno != EEXIST) {
                return failed(BackupStep::MakeFolder, folder);
            }
        }
        if (end == std::string::npos)
            return std::nullopt;
    }
}

// The default name's device part: pts-5 for /dev/pts/5.
std::string deviceStem(const std::string &device)
{
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            c = '-';
    name.erase(0, name.find_first_not_of("-."));
    return name;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            // A write that takes nothing and reports nothing: taken as a
            // full disk rather than tried forever.
            errno = ENOSPC;
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The whole file as it now reads, or nullopt with errno set.
std::optional<QByteArray> readAll(int fd, qsizetype expected)
{
    QByteArray text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return text;
        text.append(buffer, n);
        if (text.size() > expected)
            return text; // longer than written: no need to read the rest
    }
}

const char *kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "not a regular file";
}

// Writes the temporary file in `folderFd`, then puts it in place: under
// `names` tried in turn, never replacing an entry, or (`replace`) under the
// one name given, replacing the entry there (a file or a link, never
// followed). Returns the index of the name taken.
std::variant<std::size_t, BackupFailure> writeInFolder(int folderFd, const std::string &folder,
                                                       const std::vector<std::string> &names,
                                                       bool replace, const QByteArray &profile)
{
    const auto inFolder = [&folder](const std::string &name) {
        return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
    };
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        // Short, whatever the length of the name it is to take.
        temporary = ".pellix-config-backup-" + std::to_string(::getpid()) + "-" +
                    std::to_string(attempt) + ".tmp";
        do
            fd = ::openat(folderFd, temporary.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return failed(BackupStep::CreateFile, folder);
    const Descriptor file(fd);
    const auto fail = [&](BackupFailure failure) -> std::variant<std::size_t, BackupFailure> {
        ::unlinkat(folderFd, temporary.c_str(), 0);
        return failure;
    };
    // Only the user reads a backup, whatever the umask allowed.
    if (::fchmod(fd, 0600) != 0)
        return fail(failed(BackupStep::CreateFile, inFolder(temporary)));
    // Named by the name it is to take, not by the temporary one.
    const std::string shown = inFolder(names.front());
    if (!writeAll(fd, profile) || ::fsync(fd) != 0)
        return fail(failed(BackupStep::Write, shown));

    // What the file holds now is what apply will read.
    const std::optional<QByteArray> back = readAll(fd, profile.size());
    if (!back)
        return fail(failed(BackupStep::ReadBack, shown));
    if (*back != profile)
        return fail(failed(BackupStep::ReadBack, shown, 0));
    std::vector<std::string> problems;
    if (!ParseProfile(*back, true, &problems)) {
        BackupFailure failure = failed(BackupStep::NotAProfile, shown, 0);
        failure.problem = problems.empty() ? std::string() : problems.front();
        return fail(failure);
    }

    std::size_t taken = 0;
    if (replace) {
        if (::renameat(folderFd, temporary.c_str(), folderFd, names.front().c_str()) != 0)
            return fail(failed(BackupStep::PutInPlace, shown));
    } else {
        for (;; ++taken) {
            if (taken == names.size())
                return fail(failed(BackupStep::PutInPlace, inFolder(names.back()), EEXIST));
            const char *name = names[taken].c_str();
            if (::renameat2(folderFd, temporary.c_str(), folderFd, name, RENAME_NOREPLACE) == 0)
                break;
            if (errno == EEXIST)
                continue;
            if (errno != EINVAL && errno != ENOSYS)
                return fail(failed(BackupStep::PutInPlace, inFolder(names[taken])));
            // A file system without the no-replace rename: a hard link
            // fails the same way on any entry under the name.
            if (::linkat(folderFd, temporary.c_str(), folderFd, name, 0) == 0) {
                ::unlinkat(folderFd, temporary.c_str(), 0);
                break;
            }
            if (errno != EEXIST)
                return fail(failed(BackupStep::PutInPlace, inFolder(names[taken])));
        }
    }
    // The name in the folder is on the disk too.
    if (::fsync(folderFd) != 0 && errno != EINVAL)
        return failed(BackupStep::Write, folder);
    return taken;
}

} // namespace

std::string DefaultBackupFolder()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    std::string base = state && state[0] == '/' ? state : "";
    if (base.empty()) {
        const char *home = std::getenv("HOME");
        std::string homeFolder = home && home[0] ? home : "";
        if (homeFolder.empty())
            if (const passwd *user = ::getpwuid(::geteuid()))
                homeFolder = user->pw_dir;
        base = homeFolder + "/.local/state";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/pellix-config/backups";
}

BackupResult WriteBackup(const std::optional<std::string> &chosen, const std::string &device,
                         const std::string &stamp, const QByteArray &profile)
{
    if (chosen) {
        // The folder is the user's choice; what the name holds is checked.
        const std::size_t slash = chosen->rfind('/');
        const std::string folder = slash == std::string::npos ? "." : chosen->substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? *chosen : chosen->substr(slash + 1);
        const Descriptor folderFd(openFolder(folder));
        if (folderFd.get() < 0)
            return failed(BackupStep::OpenFolder, folder);
        if (name.empty() || name == "." || name == "..") {
            BackupFailure failure = failed(BackupStep::NotAFile, *chosen, 0);
            failure.mode = S_IFDIR;
            return failure;
        }
        struct stat entry
        {
        };
        if (::fstatat(folderFd.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
            // A regular file is replaced whole; a link is replaced by the
            // backup (what it points to is left alone). Anything else would
            // be written into (a device, a FIFO) or is no file at all.
            if (!S_ISREG(entry.st_mode) && !S_ISLNK(entry.st_mode)) {
                BackupFailure failure = failed(BackupStep::NotAFile, *chosen, 0);
                failure.mode = entry.st_mode;
                return failure;
            }
        } else if (errno != ENOENT) {
            return failed(BackupStep::Write, *chosen);
        }
        const auto written = writeInFolder(folderFd.get(), folder, {name}, true, profile);
        if (const auto *failure = std::get_if<BackupFailure>(&written)) {
            BackupFailure named = *failure;
            if (named.step != BackupStep::CreateFile)
                named.path = *chosen;
            return named;
        }
        return *chosen;
    }

    const std::string folder = DefaultBackupFolder();
    if (auto failure = makeFolders(folder))
        return *failure;
    const Descriptor folderFd(openFolder(folder));
    if (folderFd.get() < 0)
        return failed(BackupStep::OpenFolder, folder);
    struct stat info
    {
    };
    if (::fstat(folderFd.get(), &info) != 0)
        return failed(BackupStep::OpenFolder, folder);
    if (info.st_uid != ::geteuid()) {
        BackupFailure failure = failed(BackupStep::FolderOfAnotherUser, folder, 0);
        failure.owner = info.st_uid;
        return failure;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        BackupFailure failure = failed(BackupStep::FolderOpenToOthers, folder, 0);
        failure.mode = info.st_mode;
        return failure;
    }
    const std::string stem = stamp + "-" + deviceStem(device);
    std::vector<std::string> names{stem + ".json"};
    for (int n = 2; n <= 1000; ++n)
        names.push_back(stem + "-" + std::to_string(n) + ".json");
    const auto written = writeInFolder(folderFd.get(), folder, names, false, profile);
    if (const auto *failure = std::get_if<BackupFailure>(&written))
        return *failure;
    return folder + "/" + names[std::get<std::size_t>(written)];
}

std::string BackupFailureText(const BackupFailure &failure)
{
    const std::string path = ShownArgument(failure.path);
    const std::string why = failure.error ? std::string(": ") + std::strerror(failure.error) : "";
    switch (failure.step) {
    case BackupStep::MakeFolder:
        return "cannot make the backup folder " + path + why;
    case BackupStep::OpenFolder:
        return "cannot open the backup's folder " + path + why;
    case BackupStep::FolderOfAnotherUser:
        return "the backup folder " + path + " belongs to another user (uid " +
               std::to_string(failure.owner) + "), who could replace the backups";
    case BackupStep::FolderOpenToOthers: {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(failure.mode & 07777));
        return "the backup folder " + path + " may be written by others (mode " + mode +
               "), who could plant links where backups go; chmod 700 it";
    }
    case BackupStep::NotAFile:
        return "the backup " + path + " is " + kindOf(failure.mode) +
               ", not a file to write the backup to";
    case BackupStep::CreateFile:
        return "cannot make the backup in " + path + why;
    case BackupStep::Write:
        return "cannot write the backup " + path + why;
    case BackupStep::ReadBack:
        return failure.error ? "cannot read the backup " + path + " back" + why
                             : "the backup " + path + " does not read back as written";
    case BackupStep::NotAProfile:
        return "the backup " + path + " does not read back as a profile (" +
               ShownArgument(failure.problem) + ")";
    case BackupStep::PutInPlace:
        return "cannot put the backup in place as " + path + why;
    }
    return "cannot write the backup " + path + why;
}

} // namespace pellix
