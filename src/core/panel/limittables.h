// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace pellix {

// The percentage choices of the two limit dialogs for one nominal voltage.
// Captions are 34 characters: the percentage right-aligned in columns 1-4,
// blanks, the volts right-aligned in columns 32-34 ("  15 ...  265").
struct LimitChoices
{
    std::array<std::string, 4> captions;
    bool lastEnabled = true; // the upper 30 % choice of a 240 V unit is offered disabled
};

enum class LimitKind
{
    Upper,
    Lower
};

// Nullopt for a nominal voltage that is not 100, 110, 220, 230 or 240.
std::optional<LimitChoices> LimitChoicesFor(LimitKind kind, std::uint8_t nominalVoltage);

// What OK writes into the limit box: the caption's last three characters.
std::string LimitValueOf(const std::string &caption);

} // namespace pellix
