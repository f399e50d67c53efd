// SPDX-License-Identifier: GPL-3.0-or-later
#include "numbertext.h"

namespace pellix {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Builds the result for an error that stops the reading at 1-based position
// `pos`: the magnitude read so far as a two's-complement 32-bit number, never
// negated (the sign only applies when every digit was read).
NumberText failAt(std::uint32_t magnitude, std::size_t pos)
{
    return {static_cast<std::int32_t>(magnitude), static_cast<int>(pos)};
}

} // namespace

NumberText ReadNumberText(std::string_view text)
{
    const std::size_t len = text.size();
    if (len == 0)
        return {0, 1};

    std::size_t i = 0;
    while (i < len && text[i] == ' ')
        ++i;
    if (i == len)
        return failAt(0, len + 1);

    bool negative = false;
    bool hex = false;
    if (text[i] == '-' || text[i] == '+') {
        negative = text[i] == '-';
        ++i;
        if (i == len)
            return failAt(0, len + 1);
    } else if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
        hex = true;
        ++i;
        if (i == len)
            return failAt(0, len + 2);
    } else if (text[i] == '0' && i + 1 < len && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
        if (i == len)
            return failAt(0, len + 2);
    }

    std::uint32_t magnitude = 0;
    if (hex) {
        for (; i < len; ++i) {
            const int d = hexDigit(text[i]);
            if (d < 0 || magnitude > 0x0FFFFFFFu)
                return failAt(magnitude, i + 1);
            magnitude = magnitude * 16 + static_cast<std::uint32_t>(d);
        }
        return {static_cast<std::int32_t>(magnitude), 0};
    }

    for (; i < len; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9' || magnitude > 214748364u)
            return failAt(magnitude, i + 1);
        magnitude = magnitude * 10 + static_cast<std::uint32_t>(c - '0');
    }
    // Every digit was read, so the sign applies even when the magnitude is
    // out of range.
    const auto value = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
    const std::uint32_t limit = negative ? 2147483648u : 2147483647u;
    if (magnitude > limit)
        return {value, static_cast<int>(len + 1)};
    return {value, 0};
}

std::string WriteNumberText(std::int64_t value)
{
    return std::to_string(value);
}

} // namespace pellix
