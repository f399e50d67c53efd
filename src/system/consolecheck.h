// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace pellix {

// Whether `device` (any path: a symbolic link, /dev/console itself) is the
// system console's device: the same device node as /dev/console or as one
// of the console's kernel names (sysfs class/tty/console/active, console= of
// the kernel command line). Nothing is opened; device numbers are compared.
//
// The folders looked in are /sys, /dev and /proc, or those named by
// PELLIX_SYSFS_ROOT, PELLIX_DEV_ROOT and PELLIX_PROC_ROOT (for tests, which
// must never come near this machine's real console).
bool IsSystemConsole(const std::string &device);

} // namespace pellix
