// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rules every device name the user gives goes through, in the window's
// --comN options and the commands' --port alike.

#include <optional>
#include <string>

#include "core/link/portnames.h"
#include "system/devicenode.h"

namespace pellix {

// The device a port option names, as the shell would mean it: a name with
// a '/' is a path, relative to the working folder; a bare name is looked for
// in the working folder and then in /dev. Returns an absolute path (symbolic
// links are followed only when the port opens, so an adapter plugged in
// later still counts). Every device name the user gives goes through here.
std::string DevicePath(const std::string &name);

// The name the serial port is to open for the device `given` with the option
// `option` ("--com2", "--port"): a network address as given, a device by
// DevicePath. Qt holds a device name as text, and a path that is not valid
// UTF-8 would lose its odd bytes on the way in and name another file; such a
// path is replaced by the path of the device it leads to. When that is not
// possible either, or the address is malformed, returns nullopt and says why
// in `error`, behind the option's name: never another device than the one
// asked for.
std::optional<std::string> CheckedDevice(const std::string &given, const std::string &option,
                                         std::string *error);

// The --list-ports text: one line per "COM n", its device and what it is,
// or "no device".
std::string PortListing(const PortNames &names);

} // namespace pellix
