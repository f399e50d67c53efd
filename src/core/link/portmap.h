// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which serial devices "COM 1".."COM 4" stand for when the command line does
// not name them. The rule is kept apart from the scan of the system (which
// finds the devices) so that it can be checked over any list of devices.
//
// USB adapters come first: they are what a laptop user plugs in for the UPS.
// Among them the order follows their /dev/serial/by-id names (maker, model
// and serial number), which stay the same whichever order they were plugged
// in; ttyUSB numbers do not. On-board UARTs follow, in number order. The
// device that carries the system console is never offered: the line speed
// of a console is not ours to change, and what we send would land there.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/portnames.h"

namespace pellix {

// One serial device as the scan found it.
struct SerialDevice
{
    std::string path;         // what the port opens: "/dev/ttyUSB0"
    std::string byIdPath;     // "/dev/serial/by-id/usb-FTDI_...-if00-port0", or empty
    bool usb = false;         // a USB adapter (ttyUSB, ttyACM), not an on-board UART
    std::string description;  // "FT232R USB UART", or empty
    std::string serialNumber; // or empty
};

// The devices to offer, in COM order: consoles left out, each path once.
// `consoles` are kernel names ("ttyS0", "tty0"), matched against the last
// part of each path.
std::vector<SerialDevice> OfferedDevices(std::vector<SerialDevice> found,
                                         const std::vector<std::string> &consoles);

// COM 1..4: an explicit device keeps its number; the offered devices fill
// the other numbers in order, leaving out those already named explicitly.
// A device with a by-id link is put there by that link. A number left over
// has no device.
PortNames MapPorts(const std::array<std::string, 4> &explicitDevices,
                   const std::vector<SerialDevice> &found,
                   const std::vector<std::string> &consoles);

// The words shown for a found device: "FT232R USB UART, serial A10K5Z2C, now
// /dev/ttyUSB0" (the device its by-id link leads to at the moment) ...
std::string DescribeDevice(const SerialDevice &device);

// The console's kernel names from /sys/class/tty/console/active ("tty0
// ttyS0") and, as a hint, the console= settings of the kernel command line
// ("console=ttyS0,115200n8"). Either text may be empty (not readable).
std::vector<std::string> ConsoleNames(std::string_view active, std::string_view commandLine);

} // namespace pellix
