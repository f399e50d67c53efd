// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <optional>
#include <string>

namespace pellix::cli {

// The profile's bytes: from a regular file, a FIFO or standard input (the
// path "-"), at most 1 MiB of them, within 5 s. Anything else (a device
// such as /dev/zero, a folder) is refused before it is read. On failure
// returns nullopt and says why in `error`.
std::optional<QByteArray> ReadProfileText(const std::string &path, std::string *error);

} // namespace pellix::cli
