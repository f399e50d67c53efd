// SPDX-License-Identifier: GPL-3.0-or-later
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
    for (const char c : batch) {
        if (c == '\n') {
            // An answer ends here; the line goes on unless the batch does.
            m_answerEnded = m_answerEnded || m_answerOpen;
            m_answerOpen = false;
        } else if (keptInLine(static_cast<std::uint8_t>(c))) {
            m_joinedSoFar = m_joinedSoFar || m_answerEnded;
            m_answerOpen = true;
            if (LineLength < LineBuffer.size())
                LineBuffer[LineLength++] = c;
        }
    }
    if (batch.empty() || batch.back() != '\n')
        return std::nullopt;
    std::string line(LineBuffer.data(), LineLength);
    LineLength = 0;
    m_joined = m_joinedSoFar;
    m_joinedSoFar = m_answerEnded = m_answerOpen = false;
    return line;
}

} // namespace pellix
