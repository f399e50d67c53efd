// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace pellix {

// When the window's arguments `args` were meant for a command (a
// misspelled command first, or an option only a command takes), why and
// the right form, as one line; empty otherwise.
std::string CommandMistake(const std::vector<std::string> &args);

} // namespace pellix
