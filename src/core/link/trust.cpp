// SPDX-License-Identifier: GPL-3.0-or-later
#include "trust.h"

#include <algorithm>
#include <vector>

namespace pellix {

namespace {

// The steps marked in `marks`, from `first` to `last`.
template <std::size_t N>
std::vector<int> marked(const std::array<bool, N> &marks, std::size_t first = 0,
                        std::size_t last = N - 1)
{
    std::vector<int> steps;
    // Both ends are inclusive. The N bound keeps a too large `last` inside the array, and a
    // `first` past `last` gives an empty list.
    for (std::size_t step = first; step <= last && step < N; ++step)
        if (marks[step])
            steps.push_back(static_cast<int>(step));
    return steps;
}

template <std::size_t N> bool any(const std::array<bool, N> &marks)
{
    return std::find(marks.begin(), marks.end(), true) != marks.end();
}

bool inTable(int step)
{
    // Callers test this before the cast to size_t, where a negative step would turn into a huge
    // index.
    return step >= 0 && step <= kLastExchangeStep;
}

} // namespace

void TrustChecks::startRead(bool resumed)
{
    m_phase = Phase::Read;
    // A query left unanswered by an earlier sequence must not make the first send of this one
    // count as a repeat.
    m_awaitingReply = false;
    // Refusal marks are not cleared here: noteReadReply overwrites each step's mark as its answer
    // comes.
    if (!resumed)
        m_readOutOfStep = false;
}

void TrustChecks::startSave(Commands meant)
{
    m_phase = Phase::SetCommands;
    m_saveMeant = std::move(meant);
    // Only the save's own records are reset. The read's slip and refusals stay, since they still
    // describe the values in the panel.
    m_saveSent = {};
    m_saveRefused = {};
    m_readBack = {};
    m_commandsOutOfStep = false;
    m_readBackOutOfStep = false;
    m_awaitingReply = false;
}

void TrustChecks::startVerify()
{
    // Both out-of-step flags survive this change of phase, so a slip among the set commands still
    // bars SaveVerified after a clean read-back.
    m_phase = Phase::Verify;
    m_readBack = {};
    m_awaitingReply = false;
}

bool TrustChecks::tickMaySend(bool collecting)
{
    // Read before the flag is cleared, so new bytes hold back one tick only: if half a line came
    // and then nothing, the next tick may send again.
    const bool arriving = m_dataSinceTick && collecting;
    m_dataSinceTick = false;
    return !(m_awaitingReply && arriving);
}

void TrustChecks::slipped()
{
    switch (m_phase) {
    case Phase::Read:
        m_readOutOfStep = true;
        break;
    case Phase::Verify:
        m_readBackOutOfStep = true;
        break;
    // The last answer still belongs to a set command, so a slip while waiting for it counts
    // against the commands, not the read-back.
    case Phase::SetCommands:
    case Phase::AwaitLastReply:
        m_commandsOutOfStep = true;
        break;
    case Phase::Idle:
        break; // lines while nothing runs are the resume rule's business
    }
}

void TrustChecks::sent()
{
    if (m_awaitingReply)
        slipped(); // sent again: two answers may come
    m_awaitingReply = true;
}

void TrustChecks::lineCame(bool joined)
{
    // A line no query asked for is taken as the next register's.
    if (!m_awaitingReply || joined)
        slipped();
    // Lowered even for a line that slipped, so that the next step's send is not taken for a
    // repeat.
    m_awaitingReply = false;
}

void TrustChecks::noteReadReply(int step, bool refused)
{
    // Step 0 is left out, so its mark stays false. Assigning, rather than only setting, lets a
    // later good answer lift an earlier refusal.
    if (step >= 1 && step <= kLastExchangeStep)
        m_readRefused[static_cast<std::size_t>(step)] = refused;
}

bool TrustChecks::refusedInRead(int step) const
{
    return inTable(step) && m_readRefused[static_cast<std::size_t>(step)];
}

Outcome TrustChecks::readOutcome() const
{
    Outcome outcome;
    outcome.refusedSteps = marked(m_readRefused);
    // A slip outranks refusals, because an "NK" may then belong to another register; the refused
    // steps are still listed.
    outcome.ending = m_readOutOfStep                 ? Ending::ReadOutOfStep
                     : !outcome.refusedSteps.empty() ? Ending::ReadRefused
                                                     : Ending::ReadDone;
    return outcome;
}

std::optional<Outcome> TrustChecks::saveRefusal(bool turnOnWritten) const
{
    Outcome outcome;
    outcome.ending = Ending::SaveNotAllowed;
    if (m_readOutOfStep) {
        outcome.readOutOfStep = true;
        return outcome;
    }
    // R42 is written only while turn-on control is enabled.
    const int lastWritten = turnOnWritten ? kLastExchangeStep : kLastExchangeStep - 1;
    // With nine steps, 0 to 8, and turn-on control off, the range is 1 to 7: a refusal at step 8
    // alone does not block the save.
    outcome.refusedSteps = marked(m_readRefused, 1, static_cast<std::size_t>(lastWritten));
    if (outcome.refusedSteps.empty())
        return std::nullopt;
    return outcome;
}

void TrustChecks::commandSent(int step, std::string command)
{
    if (inTable(step))
        m_saveSent[static_cast<std::size_t>(step)] = std::move(command);
}

void TrustChecks::noteSaveReply(int step, std::string_view line)
{
    // Never unset by a later answer to the same step; only startSave clears it.
    if (inTable(step) && line == "NK")
        m_saveRefused[static_cast<std::size_t>(step)] = true;
}

bool TrustChecks::saveRefused() const
{
    return any(m_saveRefused);
}

Outcome TrustChecks::refusedOutcome() const
{
    Outcome outcome;
    outcome.ending = Ending::SaveRefused;
    for (const int step : marked(m_saveRefused))
        outcome.refusedCommands.push_back({step, m_saveSent[static_cast<std::size_t>(step)]});
    return outcome;
}

void TrustChecks::noteReadBack(int step, std::string_view line, bool joined)
{
    if (step >= 1 && step <= kLastExchangeStep && !joined)
        m_readBack[static_cast<std::size_t>(step)] = std::string(line);
}

Outcome TrustChecks::saveOutcome(const RegisterState *registers, const ShownValues *panel,
                                 const PanelModel *now) const
{
    Outcome outcome;
    for (std::size_t step = 0; step < kSteps; ++step) {
        if (!m_saveMeant[step])
            continue; // R42 is compared only when the save meant to write it
        const std::string &meant = *m_saveMeant[step];
        // An unsent command is still compared below, as the register may hold the meant value
        // already.
        if (!m_saveSent[step])
            outcome.unsentCommands.push_back(meant);
        if (step == 0)
            continue; // "Xw" has nothing to read back
        // A missing answer, or one dropped as joined, is compared as empty text.
        const std::string_view back =
            m_readBack[step] ? std::string_view(*m_readBack[step]) : std::string_view();
        const bool kept = SavedValueMatches(static_cast<int>(step), meant, back);
        const bool shown = !registers || !panel ||
                           ReadBackShowsPanel(static_cast<int>(step), *registers, *panel, back);
        if (kept && shown) {
            // The register holds what was saved, but the window has changed since: this counts as
            // an unsaved edit, not as a difference.
            if (registers && now &&
                !ReadBackShowsPanel(static_cast<int>(step), *registers, *now, back))
                ++outcome.editsNotSaved;
            continue;
        }
        // Keeps the text after '=': "R5=12" gives "12". Without '=', npos + 1 wraps to 0 and the
        // whole command is kept.
        outcome.differences.push_back({static_cast<int>(step), meant.substr(meant.find('=') + 1),
                                       m_saveSent[step].has_value(), std::string(back), kept});
    }
    // Slips override the comparison. If only the commands slipped, the differences stay, since the
    // read-back itself was in step.
    if (m_commandsOutOfStep || m_readBackOutOfStep) {
        outcome.ending = Ending::SaveNotVerified;
        // Only a read-back in step tells what landed.
        if (m_readBackOutOfStep)
            outcome.differences.clear();
        return outcome;
    }
    outcome.ending = outcome.differences.empty() ? Ending::SaveVerified : Ending::SaveNotKept;
    return outcome;
}

} // namespace pellix
