// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's end of a pseudo-terminal, opened the plain POSIX way, with
// reads bounded in time so a test can never hang on it.

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace pellix::sim::testing {

class SlaveEnd
{
public:
    explicit SlaveEnd(const std::string &path)
        : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~SlaveEnd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SlaveEnd(const SlaveEnd &) = delete;
    SlaveEnd &operator=(const SlaveEnd &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    bool write(std::string_view bytes) const
    {
        return ::write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    struct Received
    {
        std::string bytes;
        int reads = 0;     // how many reads it took
        bool gone = false; // the line was hung up
    };

    // Reads until `until` is among the bytes, the line is gone, or the time
    // is up, whichever comes first.
    Received readUntil(std::string_view until, std::chrono::milliseconds limit) const
    {
        Received r;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (r.bytes.find(until) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                r.bytes.append(buffer, static_cast<std::size_t>(n));
                ++r.reads;
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                r.gone = true;
                break;
            }
        }
        return r;
    }

private:
    int m_fd = -1;
};

} // namespace pellix::sim::testing
