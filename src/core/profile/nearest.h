// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The word a user most likely meant, for "did you mean" in messages about
// commands, options, field names and field values.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pellix {

// Letters inserted, deleted, replaced, or two neighbours swapped, each one
// edit (the optimal string alignment distance).
std::size_t EditDistance(std::string_view a, std::string_view b);

// The candidate nearest to `given` by edit distance, when near enough to be a
// slip of the keyboard (one or two edits, and never more than a third of
// the word); empty otherwise.
std::string NearestWord(std::string_view given, const std::vector<std::string> &candidates);

} // namespace pellix
