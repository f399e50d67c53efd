// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace pellix {

// The device node `path` leads to, every symbolic link followed (a
// /dev/serial/by-id name, a link of the user's own), or nullopt when it
// leads nowhere, with the system's reason left in errno.
std::optional<std::string> DeviceBehind(const std::string &path);

} // namespace pellix
