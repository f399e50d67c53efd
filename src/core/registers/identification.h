// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string_view>

namespace pellix {

// The nominal voltage a unit names in its identification, the reply to
// "V?" ("PELLIX SIl 2000VA 230V" names 230): a word of digits followed by
// "V" whose number is one of kNominalVoltages. Nullopt when no word names
// one, or when two words name different ones (the text does not say which
// is meant). "2000VA" is the unit's power, not a voltage.
std::optional<int> NominalVoltageOf(std::string_view identification);

} // namespace pellix
