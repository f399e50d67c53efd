#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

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
//   read the way a read reads it.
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
    // Save Config starts sending.
    void startSave();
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
    // What a completed read adds to " Reading data from UPS completed".
    std::string readStatusSuffix() const;
    // The box a completed read shows; empty when all went well.
    std::string readReport() const;
    // Why Save Config must not write back what the last read gave: the
    // box's text, or nullopt when it may. `turnOnWritten`: R42 would be sent.
    std::optional<std::string> saveRefusal(bool turnOnWritten) const;

    // --- Save -----------------------------------------------------------

    // The set command of `step` went out.
    void commandSent(int step, std::string command);
    bool sentAt(int step) const { return m_saveSent[static_cast<std::size_t>(step)].has_value(); }
    void noteSaveReply(int step, std::string_view line);
    bool saveRefused() const;
    bool saveOutOfStep() const { return m_saveOutOfStep; }
    // A line came after the last command's answer: one too many.
    void extraSaveLine() { m_saveOutOfStep = true; }
    std::string refusedStatus() const;
    std::string refusedReport() const;

    void noteReadBack(int step, std::string_view line);
    struct Verdict
    {
        bool verified = false;
        std::string status;
        std::string report; // the error box; empty when verified
    };
    Verdict verdict() const;

private:
    void slipped();

    Phase m_phase = Phase::Idle;
    bool m_awaitingReply = false;
    // Bytes came since the last tick. With part of a line kept, the answer
    // is still arriving: asking again would bring a second one.
    bool m_dataSinceTick = false;

    std::array<bool, kSteps> m_readRefused{};
    bool m_readOutOfStep = false;

    std::array<std::optional<std::string>, kSteps> m_saveSent;
    std::array<bool, kSteps> m_saveRefused{};
    std::array<std::optional<std::string>, kSteps> m_readBack;
    bool m_saveOutOfStep = false;
};

// What an out-of-step read or save tells the user.
extern const char *const kOutOfStepText;

} // namespace pellix
