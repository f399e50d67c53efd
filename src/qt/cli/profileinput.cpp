// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/cli/profileinput.h"

#include <QElapsedTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qt/frontend/output.h"

namespace pellix::cli {

namespace {

using namespace std::chrono_literals;

// A profile is a few hundred bytes; anything near this is not one.
constexpr qint64 kProfileLimit = 1 << 20;
// A pipe or FIFO must deliver the whole profile within this.
constexpr std::chrono::milliseconds kProfileWait = 5s;

} // namespace

// The profile's bytes: from a regular file, a FIFO or standard input, at
// most kProfileLimit of them, within kProfileWait. Anything else (a device
// such as /dev/zero, a folder) is refused before it is read.
std::optional<QByteArray> ReadProfileText(const std::string &path, std::string *error)
{
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : ShownArgument(path);
    int fd = STDIN_FILENO;
    if (!standardInput) {
        // Non-blocking: opening a FIFO nobody writes to would wait forever.
        do
            fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            *error = name + ": " + std::strerror(errno);
            return std::nullopt;
        }
    }
    const auto done = [&](std::optional<QByteArray> result) {
        if (!standardInput)
            ::close(fd);
        return result;
    };
    const auto tooLarge = [&] {
        *error = name + ": larger than 1 MiB, which no profile is";
        return done(std::nullopt);
    };
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0) {
        *error = name + ": " + std::strerror(errno);
        return done(std::nullopt);
    }
    if (S_ISDIR(info.st_mode)) {
        *error = name + ": is a folder, not a profile";
        return done(std::nullopt);
    }
    if (!standardInput && !S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
        *error = name + ": not a regular file or a FIFO; give a profile file, or - to read "
                        "standard input";
        return done(std::nullopt);
    }
    if (S_ISREG(info.st_mode) && info.st_size > kProfileLimit)
        return tooLarge();

    QByteArray text;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = kProfileWait.count() - clock.elapsed();
        pollfd ready{fd, POLLIN, 0};
        const int got = left > 0 ? ::poll(&ready, 1, static_cast<int>(left)) : 0;
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0) {
            *error = name +
                     (text.isEmpty() ? ": no data within " : ": the profile did not end within ") +
                     std::to_string(kProfileWait.count() / 1000) + " s" +
                     (text.isEmpty() ? " (is anything writing to it?)" : "");
            return done(std::nullopt);
        }
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            *error = name + ": " + std::strerror(errno);
            return done(std::nullopt);
        }
        if (n == 0)
            break;
        text.append(buffer, n);
        if (text.size() > kProfileLimit)
            return tooLarge();
    }
    if (text.isEmpty()) {
        *error = name + ": no data (the profile is empty)";
        return done(std::nullopt);
    }
    return done(text);
}

} // namespace pellix::cli
