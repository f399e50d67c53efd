// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Finds the serial devices of this machine and which of them is the system
// console, from sysfs and /dev/serial/by-id alone. No device is opened: the
// system's own port list would open every on-board UART to ask whether it is
// real, the console's among them. The on-board UART's "type" in sysfs says
// the same without opening it.

#include <array>
#include <string>
#include <vector>

#include "core/link/portmap.h"
#include "core/link/portnames.h"

namespace pellix {

struct PortScanRoots
{
    std::string sys = "/sys";   // sysfs
    std::string dev = "/dev";   // device nodes and serial/by-id
    std::string proc = "/proc"; // cmdline
};

// The serial devices present, in no particular order.
std::vector<SerialDevice> ScanSerialDevices(const PortScanRoots &roots = {});

// The console's kernel names (console/active, and console= of the kernel
// command line where it can be read).
std::vector<std::string> ScanConsoleNames(const PortScanRoots &roots = {});

// COM 1..4 for this machine: the explicit devices, and on Linux the devices
// found for the other numbers. On other systems COM n stays COMn.
PortNames SystemPortNames(const std::array<std::string, 4> &explicitDevices,
                          const PortScanRoots &roots = {});

// COM 1..4 as the machine is now: the explicit devices of `names` kept, the
// other numbers scanned again, so an adapter plugged in after start is found
// and one pulled out is no longer offered. --allow-console is kept too.
PortNames RescanPortNames(const PortNames &names, const PortScanRoots &roots = {});

} // namespace pellix
