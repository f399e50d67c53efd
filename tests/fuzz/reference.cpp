// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference.h"

#include <cstdio>

namespace pellix::reference {

namespace {

constexpr std::string_view kUpperDigits = "0123456789ABCDEF";
constexpr std::string_view kLowerDigits = "0123456789abcdef";

// The value of `c` as a digit of `base` (10 or 16), or -1.
int digitOf(char c, int base)
{
    // Upper case is searched first, and a lower-case letter sits at the same index in the second
    // table, so "a" and "A" both give 10.
    std::size_t at = kUpperDigits.find(c);
    if (at == std::string_view::npos)
        at = kLowerDigits.find(c);
    // Base 10 shares the 16-digit tables, so "A", found at 10, is refused here.
    if (at == std::string_view::npos || static_cast<int>(at) >= base)
        return -1;
    return static_cast<int>(at);
}

// A 64-bit value folded into 32 bits, two's complement.
std::int32_t fold32(std::int64_t v)
{
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) & 0xFFFFFFFFu);
    // The upper half of the range wraps to negative: 0xFFFFFFFF becomes -1, 0x80000000 becomes
    // -2147483648.
    return low >= 0x80000000u
               ? static_cast<std::int32_t>(static_cast<std::int64_t>(low) - 0x100000000)
               : static_cast<std::int32_t>(low);
}

} // namespace

Number ReadNumber(std::string_view text)
{
    const int length = static_cast<int>(text.size());
    // Positions are counted from 1, as the error position is.
    auto at = [&](int pos) { return text[static_cast<std::size_t>(pos - 1)]; };

    if (length == 0)
        return {0, 1};
    int pos = 1;
    while (pos <= length && at(pos) == ' ')
        ++pos;
    if (pos > length)
        return {0, length + 1}; // blanks only

    bool minus = false;
    int base = 10;
    const std::string_view rest = text.substr(static_cast<std::size_t>(pos - 1));
    // A sign and a prefix exclude each other: in "-$10" the sign is taken, then "$" fails as a
    // decimal digit at position 2.
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        pos += 2;
    } else if (rest.front() == '$' || rest.front() == 'x' || rest.front() == 'X') {
        base = 16;
        pos += 1;
    } else if (rest.front() == '+' || rest.front() == '-') {
        minus = rest.front() == '-';
        pos += 1;
    }
    if (pos > length) {
        if (base == 16)
            return {0, length + 2}; // nothing after the hex prefix
        return {0, length + 1};     // nothing after the sign
    }

    // The magnitude so far may not pass this bound before another digit.
    const std::int64_t bound = base == 16 ? 0x0FFFFFFF : 214748364;
    // With the bound checked before each digit, this stays at or below 2147483649 in decimal and
    // 0xFFFFFFFF in hex, so 64 bits cannot overflow.
    std::int64_t magnitude = 0;
    for (; pos <= length; ++pos) {
        const int digit = digitOf(at(pos), base);
        // Past the bound any further character is an error, even a valid digit: "21474836400"
        // stops at position 11 with 2147483640.
        if (digit < 0 || magnitude > bound)
            return {fold32(magnitude), pos}; // the sign is not applied
        magnitude = magnitude * base + digit;
    }
    // Eight significant hex digits may fill all 32 bits, so "$FFFFFFFF" is valid and reads as -1.
    if (base == 16)
        return {fold32(magnitude), 0};
    const std::int64_t value = minus ? -magnitude : magnitude;
    // Ten digits can still overshoot: "2147483648" returns the folded -2147483648 with error
    // position 11, while "-2147483648" is valid.
    const bool fits = value >= -2147483648LL && value <= 2147483647LL;
    return {fold32(value), fits ? 0 : length + 1};
}

std::string WriteNumber(std::int64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
}

std::uint8_t HexDigitValue(char c)
{
    const int digit = digitOf(c, 16);
    return static_cast<std::uint8_t>(digit < 0 ? 0 : digit);
}

char HexDigitChar(std::uint8_t digit)
{
    return digit < 16 ? kUpperDigits[digit] : '\0';
}

std::string FormatHexWord(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

std::uint16_t ParseHexWord(std::string_view text)
{
    // Weights go by position from the left, so a short text is padded on the right: "1A" gives
    // 0x1A00.
    static constexpr unsigned kWeights[] = {4096, 256, 16, 1};
    unsigned value = 0;
    for (std::size_t k = 0; k < 4; ++k)
        if (k < text.size())
            value += kWeights[k] * HexDigitValue(text[k]);
    return static_cast<std::uint16_t>(value);
}

} // namespace pellix::reference
