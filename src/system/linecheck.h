// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether a serial device took the line settings it was given. tcsetattr
// reports success when the device took any one of them: an adapter that has
// no 4800 baud, or no 8 data bits, keeps what it had and says nothing, and
// the UPS would then only ever answer with noise ("Communication error !").
// So the settings are read back and compared with what was asked for, and
// such a device is refused at the open, where the reason can still be told.
//
// No Qt here, and no I/O: the adapter does the tcsetattr and tcgetattr.

#include <optional>
#include <string>
#include <termios.h>

namespace pellix {

// The UPS's line made from a device's present settings: 4800 baud in and
// out, 8 data bits, no parity, one stop bit, no flow control of either
// kind, raw bytes both ways, reads that never wait.
termios UpsLineSettings(const termios &present);

// What a device kept of its own instead of the settings asked for; each
// part is set only where the read-back differs from what was asked.
struct LineKept
{
    enum class Parity
    {
        None,
        Even,
        Odd,
    };
    std::optional<speed_t> speed; // the speed it kept (B9600, ...)
    std::optional<int> dataBits;  // 5, 6, 7 or 8
    std::optional<Parity> parity; // the parity it kept
    std::optional<int> stopBits;  // 1 or 2
    bool flowControl = false;     // its flow control (RTS/CTS, XON/XOFF) differs
    bool lineProcessing =
        false; // echo, line editing, signals, byte translation or read timing differ

    bool empty() const
    {
        return !speed && !dataBits && !parity && !stopBits && !flowControl && !lineProcessing;
    }
};

// Compares the settings asked for with those read back.
LineKept CompareLine(const termios &wanted, const termios &readBack);

// "it kept 9600 baud", "it kept 7 data bits and even parity": what the open
// failure says in brackets after the settings it could not make.
std::string DescribeKept(const LineKept &kept);

} // namespace pellix
