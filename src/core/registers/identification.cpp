// SPDX-License-Identifier: GPL-3.0-or-later
#include "identification.h"

#include "core/panel/limittables.h"

namespace pellix {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isWordByte(char c)
{
    return c > ' ' && c < 0x7f;
}

// "230V" or "230v" into 230; nullopt for any other word.
std::optional<int> voltsOfWord(std::string_view word)
{
    if (word.size() < 2 || word.size() > 4 || (word.back() != 'V' && word.back() != 'v'))
        return std::nullopt;
    int volts = 0;
    for (const char c : word.substr(0, word.size() - 1)) {
        if (!isDigit(c))
            return std::nullopt;
        volts = volts * 10 + (c - '0');
    }
    return volts;
}

} // namespace

std::optional<int> NominalVoltageOf(std::string_view identification)
{
    std::optional<int> named;
    std::size_t pos = 0;
    while (pos < identification.size()) {
        // Words are separated by blanks and by anything that is not
        // printable ASCII: the control and 8-bit bytes a noisy line may
        // still carry are no part of a voltage.
        while (pos < identification.size() && !isWordByte(identification[pos]))
            ++pos;
        std::size_t end = pos;
        while (end < identification.size() && isWordByte(identification[end]))
            ++end;
        if (const auto volts = voltsOfWord(identification.substr(pos, end - pos));
            volts && IsNominalVoltage(*volts)) {
            if (named && *named != *volts)
                return std::nullopt;
            named = volts;
        }
        pos = end;
    }
    return named;
}

} // namespace pellix
