// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/link/probereply.h"

#include <algorithm>

#include "core/link/exchange.h"
#include "core/registers/identification.h"

namespace pellix {

// Judges the reply to an identification query from batches and timer ticks. Each batch goes to the
// line assembler, and the first complete line is classified; ticks settle the verdict when no line
// completes in time. Once decided, feed and tick return true and leave the verdict as it is.
ProbeVerdict ClassifyIdentification(std::string_view line)
{
    ProbeVerdict verdict;
    if (!PassesModelTest(line)) {
        verdict.answer = ProbeAnswer::Other;
        return verdict;
    }
    verdict.answer = ProbeAnswer::Unit;
    verdict.identification = line;
    verdict.nominalVoltage = NominalVoltageOf(line);
    return verdict;
}

std::string ProbeListener::query()
{
    // The query of the exchange's first step, the identification.
    return std::string(ExchangeRowFor(0)->query) + "\r\n";
}

bool ProbeListener::feed(std::string_view batch)
{
    if (decided())
        return true;
    // Only the raw copy is capped: with 250 bytes kept, room is 5. The assembler still gets the
    // whole batch, so a line end beyond the cap completes the line.
    const std::size_t room = kKeptBytes - std::min(kKeptBytes, m_received.size());
    m_received.append(batch.substr(0, room));
    const std::optional<std::string> line = m_lines.feed(batch);
    if (!line)
        return false;
    m_verdict = m_lines.joined() ? ProbeVerdict{ProbeAnswer::Other, {}, {}, {}, false, true}
                                 : ClassifyIdentification(*line);
    if (m_verdict.answer == ProbeAnswer::Other) {
        // The line end that completed the line is no part of the text.
        if (!m_received.empty() && m_received.back() == '\n') {
            m_received.pop_back();
            if (!m_received.empty() && m_received.back() == '\r')
                m_received.pop_back();
        }
        m_verdict.received = std::move(m_received);
        m_verdict.lineEnded = true;
    }
    return true;
}

bool ProbeListener::tick()
{
    if (decided())
        return true;
    if (++m_ticks < kTicks)
        return false;
    // The raw bytes are tested, not the assembler's, so even a lone CR, which the assembler drops,
    // makes the answer Other.
    if (m_received.empty()) {
        m_verdict.answer = ProbeAnswer::Silent;
    } else {
        m_verdict.answer = ProbeAnswer::Other;
        m_verdict.received = std::move(m_received);
    }
    return true;
}

} // namespace pellix
