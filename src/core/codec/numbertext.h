// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pellix {

// A text read "as a number": the value and the 1-based position of the first
// offending character (0 when the whole text is a valid number). On an error
// the value is what the digits before it gave, so callers that ignore the
// error (decimal UPS replies, the turn-on delay) still get a usable number.
struct NumberText
{
    std::int32_t value = 0;
    int errorPos = 0;

    bool ok() const { return errorPos == 0; }
};

// Decimal with optional sign and leading blanks, or hexadecimal after "$",
// "x", "X", "0x" or "0X"; 32-bit signed range.
NumberText ReadNumberText(std::string_view text);

// "-" for negatives, then decimal digits without leading zeros; 0 is "0".
std::string WriteNumberText(std::int64_t value);

} // namespace pellix
