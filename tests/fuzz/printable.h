// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the fuzz targets show bytes in a message or a trace.

#include <cstdio>
#include <string>
#include <string_view>

namespace fuzzing {

// The text with every byte outside printable ASCII as \xNN.
inline std::string printable(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u < 127) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            out += escaped;
        }
    }
    return out;
}

} // namespace fuzzing
