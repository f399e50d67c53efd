#include "lineassembler.h"

#include <cstdint>

namespace pellix {

namespace {

// Characters that never belong to a reply line: control codes (CR and LF
// among them) and the UPS's decoration characters.
bool keptInLine(std::uint8_t c)
{
    return c >= 32 && c != '!' && c != '$' && c != '*' && c != '@';
}

} // namespace

std::optional<std::string> ReplyLineAssembler::feed(std::string_view batch)
{
    for (const char c : batch)
        if (keptInLine(static_cast<std::uint8_t>(c)) && LineLength < LineBuffer.size())
            LineBuffer[LineLength++] = c;
    if (batch.empty() || batch.back() != '\n')
        return std::nullopt;
    std::string line(LineBuffer.data(), LineLength);
    LineLength = 0;
    return line;
}

} // namespace pellix
