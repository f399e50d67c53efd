// SPDX-License-Identifier: GPL-3.0-or-later
#include "trust.h"

#include <algorithm>

#include "core/codec/numbertext.h"

namespace pellix {

const char *const kOutOfStepText =
    "The UPS answered out of step: a query had to be sent again before its answer came, or "
    "more answers came than queries were sent. The values shown may belong to other "
    "registers.";

namespace {

// The short names of the steps marked in `marks`: "R5, TD".
template <std::size_t N> std::string shortNames(const std::array<bool, N> &marks)
{
    std::string out;
    for (std::size_t step = 0; step < N; ++step) {
        if (!marks[step])
            continue;
        if (!out.empty())
            out += ", ";
        out += step == 0 ? "Xw" : std::string(ExchangeRowFor(static_cast<int>(step))->query);
    }
    return out;
}

template <std::size_t N> bool any(const std::array<bool, N> &marks)
{
    return std::find(marks.begin(), marks.end(), true) != marks.end();
}

bool inTable(int step)
{
    return step >= 0 && step <= kLastExchangeStep;
}

} // namespace

void TrustChecks::startRead(bool resumed)
{
    m_phase = Phase::Read;
    m_awaitingReply = false;
    if (!resumed)
        m_readOutOfStep = false;
}

void TrustChecks::startSave(Commands meant)
{
    m_phase = Phase::SetCommands;
    m_saveMeant = std::move(meant);
    m_saveSent = {};
    m_saveRefused = {};
    m_readBack = {};
    m_commandsOutOfStep = false;
    m_readBackOutOfStep = false;
    m_awaitingReply = false;
}

void TrustChecks::startVerify()
{
    m_phase = Phase::Verify;
    m_readBack = {};
    m_awaitingReply = false;
}

bool TrustChecks::tickMaySend(bool collecting)
{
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
    m_awaitingReply = false;
}

void TrustChecks::noteReadReply(int step, bool refused)
{
    if (step >= 1 && step <= kLastExchangeStep)
        m_readRefused[static_cast<std::size_t>(step)] = refused;
}

bool TrustChecks::refusedInRead(int step) const
{
    return inTable(step) && m_readRefused[static_cast<std::size_t>(step)];
}

std::string TrustChecks::readStatusSuffix() const
{
    if (m_readOutOfStep)
        return " - not trusted: the UPS answered out of step";
    if (any(m_readRefused))
        return " - the UPS refused " + shortNames(m_readRefused);
    return {};
}

std::string TrustChecks::readReport() const
{
    std::string report;
    if (m_readOutOfStep)
        report = std::string(kOutOfStepText) +
                 " Save Config will not write them back until Read Config gets a clean read.";
    if (any(m_readRefused)) {
        if (!report.empty())
            report += "\n\n";
        report += "The UPS refused these registers (it answered \"NK\"); their settings "
                  "still show what they showed before the read:\n";
        for (std::size_t step = 1; step < kSteps; ++step)
            if (m_readRefused[step])
                report += "  " + ExchangeFieldName(static_cast<int>(step)) + "\n";
    }
    return report;
}

std::optional<std::string> TrustChecks::saveRefusal(bool turnOnWritten) const
{
    if (m_readOutOfStep)
        return std::string("The last read is not trusted. ") + kOutOfStepText +
               " Nothing was saved: Read Config first.";
    std::string refused;
    // R42 is written only while turn-on control is enabled.
    const int lastWritten = turnOnWritten ? kLastExchangeStep : kLastExchangeStep - 1;
    for (int step = 1; step <= lastWritten; ++step)
        if (m_readRefused[static_cast<std::size_t>(step)])
            refused += "  " + ExchangeFieldName(step) + "\n";
    if (refused.empty())
        return std::nullopt;
    return "The UPS refused these registers in the last read, so what they show "
           "is not what the UPS holds:\n" +
           refused + "Nothing was saved: Read Config first.";
}

void TrustChecks::commandSent(int step, std::string command)
{
    if (inTable(step))
        m_saveSent[static_cast<std::size_t>(step)] = std::move(command);
}

void TrustChecks::noteSaveReply(int step, std::string_view line)
{
    if (inTable(step) && line == "NK")
        m_saveRefused[static_cast<std::size_t>(step)] = true;
}

bool TrustChecks::saveRefused() const
{
    return any(m_saveRefused);
}

std::string TrustChecks::refusedStatus() const
{
    return " Save failed: the UPS refused " + shortNames(m_saveRefused);
}

std::string TrustChecks::refusedReport() const
{
    std::string report = "The UPS refused these commands, so the save failed:\n";
    for (std::size_t step = 0; step < kSteps; ++step)
        if (m_saveRefused[step])
            report += "  " + ExchangeFieldName(static_cast<int>(step)) + ": " +
                      m_saveSent[step].value_or("(not sent)") + "\n";
    return report + "The UPS may now hold some new and some old values; Read Config shows "
                    "what it holds.";
}

void TrustChecks::noteReadBack(int step, std::string_view line, bool joined)
{
    if (step >= 1 && step <= kLastExchangeStep && !joined)
        m_readBack[static_cast<std::size_t>(step)] = std::string(line);
}

TrustChecks::Verdict TrustChecks::verdict(const RegisterState *registers, const PanelModel *panel,
                                          const PanelModel *now) const
{
    Verdict v;
    std::string differences;
    std::string unsent;
    int count = 0;
    for (std::size_t step = 0; step < kSteps; ++step) {
        if (!m_saveMeant[step])
            continue; // R42 is compared only when the save meant to write it
        const std::string &meant = *m_saveMeant[step];
        if (!m_saveSent[step])
            unsent += "  " + meant + "\n";
        if (step == 0)
            continue; // "Xw" has nothing to read back
        const std::string back = m_readBack[step].value_or("");
        const bool kept = SavedValueMatches(static_cast<int>(step), meant, back);
        const bool shown = !registers || !panel ||
                           ReadBackShowsPanel(static_cast<int>(step), *registers, *panel, back);
        if (kept && shown) {
            if (registers && now &&
                !ReadBackShowsPanel(static_cast<int>(step), *registers, *now, back))
                ++v.editsNotSaved;
            continue;
        }
        ++count;
        differences += "  " + ExchangeFieldName(static_cast<int>(step)) + ": " +
                       (m_saveSent[step] ? "sent " : "meant to send ") +
                       meant.substr(meant.find('=') + 1) + ", read back " +
                       (back.empty() ? std::string("nothing") : back) +
                       (kept ? ", which is not what the window shows" : "") + "\n";
    }
    if (m_commandsOutOfStep || m_readBackOutOfStep) {
        v.status = " Saving Complete (not verified)";
        v.report =
            std::string("The save was sent, but it could not be checked. ") + kOutOfStepText + "\n";
        if (!unsent.empty())
            v.report += "These commands never went out:\n" + unsent;
        // A read-back in step still tells what landed.
        if (!m_readBackOutOfStep && count > 0)
            v.report += "The UPS does not hold what the save meant to write:\n" + differences;
        v.report += "Read Config shows what the UPS holds.";
        return v;
    }
    if (count == 0) {
        v.verified = true;
        v.status = " Saving Complete (verified)";
        if (v.editsNotSaved > 0)
            v.status += " - " + WriteNumberText(v.editsNotSaved) +
                        (v.editsNotSaved == 1 ? " edit" : " edits") + " not yet saved";
        return v;
    }
    v.status = " Save failed: the UPS did not keep " + WriteNumberText(count) +
               (count == 1 ? " value" : " values");
    v.report = "The UPS does not hold what was saved:\n" + differences +
               "Read Config shows what the UPS holds.";
    return v;
}

} // namespace pellix
