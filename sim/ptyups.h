// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pellix::sim {

// The simulator's end of a serial line: the master side of a pseudo-terminal
// (the program opens devicePath(), the slave side) or, for a bench test with
// a null-modem cable, a real serial device. Plain POSIX, non-blocking; the
// owner waits on fd() in its own event loop.
//
// For a pseudo-terminal the driver keeps a slave descriptor of its own open
// for as long as it lives. Without it the master reads EIO and polls as hung
// up whenever no program has the slave open (before the first open, between
// a close and the next open), and the owner's loop would spin.
class PtyUps
{
public:
    // A new pseudo-terminal, slave side in raw mode (nothing echoed, no
    // CR/LF translation), so a terminal program or a serial port can use it.
    static std::unique_ptr<PtyUps> openPty(std::string *error = nullptr);
    // A serial device at 4800 baud, 8N1, raw, no flow control.
    static std::unique_ptr<PtyUps> openDevice(const std::string &path,
                                              std::string *error = nullptr);

    ~PtyUps();
    PtyUps(const PtyUps &) = delete;
    PtyUps &operator=(const PtyUps &) = delete;

    int fd() const { return m_fd; }
    // The path the program opens as its serial port.
    const std::string &devicePath() const { return m_path; }
    bool isOpen() const { return m_fd >= 0; }

    // Everything waiting to be read (possibly nothing); nullopt when the line
    // is gone (device removed, or the line was hung up).
    std::optional<std::string> readAvailable();
    // Sends the bytes. Returns false when the line is gone. Bytes the other
    // side does not take (its buffer full because nobody reads) are dropped,
    // as they would be on a cable with nobody listening.
    bool write(std::string_view bytes);
    // Sends what the other side takes now, without waiting: how many bytes
    // went (0 when its buffer is full), nullopt when the line is gone.
    std::optional<std::size_t> writeSome(std::string_view bytes);
    // Closes both ends; the program's port sees the line go away.
    void hangUp();

private:
    PtyUps(int fd, int slaveFd, std::string path);

    int m_fd = -1;
    int m_slaveFd = -1;
    std::string m_path;
};

} // namespace pellix::sim
