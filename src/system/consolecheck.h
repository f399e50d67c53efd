// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace pellix {

// Whether `device` (any path: a symbolic link, /dev/console itself) is the
// system console's device: the same device node as /dev/console or as one
// of the console's kernel names (sysfs class/tty/console/active, console= of
// the kernel command line). Nothing is opened; device numbers are compared.
//
// The folders looked in are SystemFoldersNow()'s (/sys, /dev and /proc
// unless a test names others).
bool IsSystemConsole(const std::string &device);

} // namespace pellix
