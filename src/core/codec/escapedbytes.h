// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace pellix {

// `text` with the bytes `escape` picks written as \xHH (upper-case hex), so
// a message built from it stays one readable line.
template <typename Escape> std::string EscapedBytes(std::string_view text, Escape escape)
{
    std::string shown;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (escape(c)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        } else {
            shown += ch;
        }
    }
    return shown;
}

} // namespace pellix
