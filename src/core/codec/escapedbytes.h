// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace pellix {

// `text` with each byte for which `shown` gives a text (a
// std::optional<std::string>) written as that text, the others as they are.
template <typename Shown> std::string ReplacedBytes(std::string_view text, Shown shown)
{
    std::string out;
    for (const char ch : text) {
        if (const std::optional<std::string> replacement = shown(static_cast<unsigned char>(ch)))
            out += *replacement;
        else
            out += ch;
    }
    return out;
}

// The byte as \xHH (upper-case hex).
inline std::string HexEscaped(unsigned char c)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    return hex;
}

// `text` with the bytes `escape` picks written as \xHH (upper-case hex), so
// a message built from it stays one readable line.
template <typename Escape> std::string EscapedBytes(std::string_view text, Escape escape)
{
    return ReplacedBytes(text, [&escape](unsigned char c) -> std::optional<std::string> {
        if (escape(c))
            return HexEscaped(c);
        return std::nullopt;
    });
}

} // namespace pellix
