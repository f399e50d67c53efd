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

// The folders the machine's devices are read from: /sys, /dev and /proc, or
// those named by PELLIX_SYSFS_ROOT, PELLIX_DEV_ROOT and PELLIX_PROC_ROOT
// (for tests, which must never come near this machine's real devices and
// console). Read afresh at each call.
struct SystemFolders
{
    std::string sys;  // sysfs
    std::string dev;  // device nodes and serial/by-id
    std::string proc; // cmdline
};
SystemFolders SystemFoldersNow();

// The serial devices present, in no particular order.
std::vector<SerialDevice> ScanSerialDevices();

// The console's kernel names (console/active, and console= of the kernel
// command line where it can be read).
std::vector<std::string> ScanConsoleNames();

// COM 1..4 for this machine: the explicit devices, and the devices found
// for the other numbers.
PortNames SystemPortNames(const std::array<std::string, 4> &explicitDevices);

// COM 1..4 as the machine is now: the explicit devices of `names` kept, the
// other numbers scanned again, so an adapter plugged in after start is found
// and one pulled out is no longer offered. --allow-console is kept too.
PortNames RescanPortNames(const PortNames &names);

} // namespace pellix
