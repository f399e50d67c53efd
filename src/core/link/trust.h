// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/link/ending.h"
#include "core/link/exchange.h"
#include "core/panel/panelmodel.h"

namespace pellix {

// Theory of operation
//
// Replies carry no register name: the sequencer takes every complete line
// as the answer to its current step. This module keeps what that pairing is
// worth, and nothing else; it sends nothing and shows nothing.
//
// - A query or command awaits its answer from the moment it is sent until
//   the next complete line. Sent again while still awaiting, or a line that
//   came while nothing awaited one, and the pairing may be one off from
//   there on: the phase that was running is out of step.
// - A line that held more than one answer (the assembler joined two) is out
//   of step as well, and is never taken for a register's value.
// - While an answer is still arriving (bytes came since the last tick and
//   part of a line is kept), the tick waits instead of asking again.
// - "NK" refuses: a register in a read, a command in a save.
// - A save's end: its last answer is awaited, then every register the save
//   meant to write is read back and compared with what it meant to write,
//   read the way a read reads it. A save that went out of step, in its
//   commands or in its read-back, is never verified: a command may have
//   been skipped, or an answer taken for another register's.
class TrustChecks
{
public:
    static constexpr std::size_t kSteps = kLastExchangeStep + 1;

    enum class Phase
    {
        Idle,
        Read,
        SetCommands,
        AwaitLastReply,
        Verify,
    };
    Phase phase() const { return m_phase; }

    // --- Pairing queries with lines -------------------------------------

    // A read starts. `resumed`: Connect goes on with a read that stopped
    // mid-way, whose slips still stand.
    void startRead(bool resumed);
    // Save Config starts sending. `meant` holds the command of each step
    // the save means to send (nullopt where it sends nothing); the
    // read-back compares them all, whether they went out or not.
    using Commands = std::array<std::optional<std::string>, kSteps>;
    void startSave(Commands meant);
    const std::optional<std::string> &meant(int step) const
    {
        return m_saveMeant[static_cast<std::size_t>(step)];
    }
    // The set commands are out (and their last answer came): the
    // registers are read back.
    void startVerify();
    void awaitLastReply() { m_phase = Phase::AwaitLastReply; }
    // The sequence ended, however it ended.
    void stop() { m_phase = Phase::Idle; }

    // Bytes came from the port.
    void dataCame() { m_dataSinceTick = true; }
    // Who calls this: the tick, once, before it decides whether to send.
    // True when the step's query (or command) may go out; false while its
    // answer is still arriving (`collecting`: the assembler holds part of a
    // line).
    bool tickMaySend(bool collecting);
    // The step's query or command went out.
    void sent();
    // A complete line came; `joined`: it held more than one answer.
    void lineCame(bool joined);
    bool awaitingReply() const { return m_awaitingReply; }

    // --- Read -----------------------------------------------------------

    // Whether "NK" to the query of `step` is a refusal worth noting, and
    // notes it (or clears an earlier one).
    void noteReadReply(int step, bool refused);
    bool refusedInRead(int step) const;
    bool readOutOfStep() const { return m_readOutOfStep; }
    // How a read that got every answer ended: ReadOutOfStep, ReadRefused or
    // ReadDone, with the refused registers.
    Outcome readOutcome() const;
    // Why Save Config must not write back what the last read gave (a
    // SaveNotAllowed outcome), or nullopt when it may. `turnOnWritten`: R42
    // would be sent.
    std::optional<Outcome> saveRefusal(bool turnOnWritten) const;

    // --- Save -----------------------------------------------------------

    // The set command of `step` went out.
    void commandSent(int step, std::string command);
    bool sentAt(int step) const { return m_saveSent[static_cast<std::size_t>(step)].has_value(); }
    void noteSaveReply(int step, std::string_view line);
    bool saveRefused() const;
    bool saveOutOfStep() const { return m_commandsOutOfStep || m_readBackOutOfStep; }
    // The SaveRefused outcome: the commands the UPS answered "NK" to.
    Outcome refusedOutcome() const;

    // A line held more than one answer (`joined`) is noted as no answer.
    void noteReadBack(int step, std::string_view line, bool joined = false);
    // How a save ended, in brief: what its outcome says.
    struct Verdict
    {
        // The UPS holds every value the save meant to write.
        bool verified = false;
        // See Outcome::editsNotSaved.
        int editsNotSaved = 0;
    };
    // How a read-back save ended: SaveNotVerified when it went out of step,
    // else SaveVerified or SaveNotKept. Given the registers and what the
    // window showed as the save took it (`saved`), a value also counts as
    // kept only when a read of it would show what the window showed then.
    // Given the panel as it is now (`now`), registers kept but shown
    // otherwise since are counted in editsNotSaved.
    Outcome saveOutcome(const RegisterState *registers = nullptr,
                        const ShownValues *saved = nullptr, const PanelModel *now = nullptr) const;

private:
    void slipped();

    Phase m_phase = Phase::Idle;
    bool m_awaitingReply = false;
    // Bytes came since the last tick. With part of a line kept, the answer
    // is still arriving: asking again would bring a second one.
    bool m_dataSinceTick = false;

    std::array<bool, kSteps> m_readRefused{};
    bool m_readOutOfStep = false;

    Commands m_saveMeant;
    Commands m_saveSent;
    std::array<bool, kSteps> m_saveRefused{};
    std::array<std::optional<std::string>, kSteps> m_readBack;
    bool m_commandsOutOfStep = false; // while the set commands went out
    bool m_readBackOutOfStep = false;
};

} // namespace pellix
