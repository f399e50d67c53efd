// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>

namespace pellix {

// Which device "COM n" opens, and a few words about it for the screen.
// An explicit device (a --comN option: a USB adapter, a /dev/serial/by-id
// link, a pseudo-terminal) wins for its number; otherwise the device the
// port scan put there. A number nothing was put on has no device at all:
// opening it is refused, never guessed as /dev/ttyS(n-1), which is often the
// system console.
class PortNames
{
public:
    // n is 1..4; anything else, or no device behind n, gives an empty name.
    std::string deviceFor(int n) const;
    // What the device is ("FT232R USB UART", "on-board serial port"), or empty.
    std::string descriptionFor(int n) const;

    void setOverride(int n, std::string device);
    bool hasOverride(int n) const;
    // A device the scan found; an override for n still wins.
    void setFound(int n, std::string device, std::string description);

    // Whether the system console's device may be opened (--allow-console).
    // Without it a port naming the console is refused: UPS commands would
    // go out on the console line.
    void setAllowConsole(bool allow) { m_allowConsole = allow; }
    bool allowConsole() const { return m_allowConsole; }

private:
    struct Slot
    {
        std::string device;
        std::string description;
    };
    std::array<std::string, 4> m_overrides;
    std::array<Slot, 4> m_found;
    bool m_allowConsole = false;
};

} // namespace pellix
