// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A second reading of the codec rules, written from the rules themselves and
// kept deliberately plain, so the fuzz targets can hold the product's codec
// against it. It is not used anywhere else.

#include <cstdint>
#include <string>
#include <string_view>

namespace pellix::reference {

struct Number
{
    std::int32_t value = 0;
    int errorPos = 0; // 1-based offending position, 0 for a valid text
};

// A text read as a number: blanks, an optional sign, decimal digits; or a
// hex prefix ("$", "x", "X", "0x", "0X") and hex digits; 32-bit signed.
Number ReadNumber(std::string_view text);
// "-" for a negative value, then the digits without leading zeros.
std::string WriteNumber(std::int64_t value);

// One hex digit's value ("a".."f" as well), 0 for anything else.
std::uint8_t HexDigitValue(char c);
// "0".."9", "A".."F" for 0..15; the code-0 character above that.
char HexDigitChar(std::uint8_t digit);
// Four upper-case digits.
std::string FormatHexWord(std::uint16_t value);
// The first four characters as hex digits, missing ones as 0.
std::uint16_t ParseHexWord(std::string_view text);

} // namespace pellix::reference
