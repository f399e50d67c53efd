// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/link/ending.h"
#include "core/link/exchange.h"
#include "core/link/interfaces.h"
#include "core/link/lineassembler.h"
#include "core/link/trust.h"
#include "core/panel/panelmodel.h"

namespace pellix {

// The non-visual half of the main configuration window: the port connection
// and the read/save sequencer, wired to the reply line assembler and the
// register exchange table. It does no I/O of its own: the port, the timer and
// the boxes are handed in, and the window mirrors `panel()` after every call
// it makes into this class.
//
// Every public handler is an entry point from the event loop; none lets an
// exception escape (what escapes the work is shown in the default error
// display, and the program goes on with the next event).
//
// Each press ends with an outcome (ending.h), kept for the front ends; the
// status line and the boxes this class shows are the window's words for it.
class UpsLink
{
public:
    UpsLink(PanelModel &panel, SerialPort &port, Timer &timer, MessageBoxes &boxes);

    // Connect (who calls this: the "Connect" button).
    void LMDButton1Click();
    // Read Config / Save Config buttons.
    void LMDButton3Click();
    // `nominalVoltage` is the one chosen at start-up (0 for none): values
    // outside what suits such a unit are only saved once the user confirms.
    void LMDButton4Click(std::uint8_t nominalVoltage = 0);
    // Save Config's checks of what it would send, with their boxes and the
    // range question, but no save (who calls this: Save Config, and the
    // command line's dry run). True when a save would start.
    bool saveChecksPass(std::uint8_t nominalVoltage);
    // Load default from factory, for the voltage chosen at start-up.
    void LMDButton5Click(std::uint8_t nominalVoltage);

    // Who calls this: the link host, on the timer adapter's tick (every
    // 200 ms while running).
    void Timer1Timer();
    // Who calls this: the link host, when the port adapter says `count`
    // bytes are waiting.
    void ComPort1TriggerAvail(std::uint16_t count);
    // Who calls this: the link host, once, after the port adapter closed a
    // port whose device went away (unplugged adapter, other end hung up).
    void ComPort1Lost(const std::string &message);
    // Who calls this: the window when it closes, and the link host when it
    // goes. Stops the timer and closes the port so nothing leaves after.
    void shutdown();

    // The port connection's own steps, which Connect and the ticks use.
    bool OpenPort(std::uint8_t number);
    // Returns false when the port refused the line; the sequence has then
    // been failed and the refusal reported.
    bool SendCommand(std::string_view command);

    PanelModel &panel() { return m_panel; }
    const PanelModel &panel() const { return m_panel; }

    // Read-only views of the connection and sequencer state.
    std::uint8_t portNumber() const { return PortNumber; }
    bool connected() const { return Connected; }
    std::uint8_t step() const { return Step; }
    bool readMode() const { return ReadMode; }
    std::uint8_t idleTicks() const { return IdleTicks; }
    // Characters collected for the reply line not yet complete.
    std::size_t lineLength() const { return m_lines.pending(); }
    const RegisterState &registers() const { return m_registers; }
    // Whether the UPS answered "NK" the last time the register of `step`
    // was read.
    bool refusedInRead(int step) const { return m_trust.refusedInRead(step); }
    // Whether the last read had to send a query again, or got a line that
    // no query asked for: its values may belong to other registers.
    bool lastReadOutOfStep() const { return m_trust.readOutOfStep(); }
    // Whether the registers are being read back after a save.
    bool verifying() const { return m_trust.phase() == TrustChecks::Phase::Verify; }
    // Whether every set command of the save has gone out (its last answer
    // awaited, or the read-back begun).
    bool saveCommandsOut() const
    {
        return m_trust.phase() == TrustChecks::Phase::AwaitLastReply || verifying();
    }

    // How the last save ended: nullopt while none has run to its
    // read-back's end (refused, failed, or still running).
    const std::optional<TrustChecks::Verdict> &lastSaveVerdict() const { return m_lastSave; }

    // How what the last button press set going ended (ending.h): cleared
    // when Connect, Read Config, Save Config (or its checks alone) or Load
    // default is pressed, set when it ends, however it ends. nullopt while
    // it runs, and after Save Config's checks passed or defaults were
    // loaded with nothing more to tell. A device lost while nothing runs
    // sets it too.
    const std::optional<Outcome> &lastOutcome() const { return m_outcome; }
    // The outcome whose words the status line shows now: nullopt while it
    // shows a read or save under way, or before anything ended. Unlike
    // lastOutcome() it stays while a new press has not changed the line.
    const std::optional<Outcome> &statusOutcome() const { return m_statusOutcome; }

    static constexpr int kLastStep = kLastExchangeStep;

private:
    PanelModel &m_panel;
    SerialPort &m_port;
    Timer &m_timer;
    MessageBoxes &m_boxes;
    std::string m_openFailure;
    std::optional<NetworkOpenFailure> m_openNetworkFailure;
    bool m_modelMessageOpen = false;

    // Connection (Connect button).
    std::uint8_t PortNumber = 0;
    bool Connected = false;
    // The device the last read started on (empty: none yet), as the port
    // opened it, and whether that read has not completed: the panel then
    // holds part of it.
    std::string m_readDevice;
    bool m_readHalfWay = false;
    // Sequencer.
    std::uint8_t Step = 0;
    bool ReadMode = false;
    std::uint8_t IdleTicks = 0;

    ReplyLineAssembler m_lines;
    RegisterState m_registers;

    // What the pairing of queries and lines is worth, refusals, and the
    // save's own check.
    TrustChecks m_trust;
    // One box, shown when the handler that found the trouble is done with
    // the sequencer's state.
    std::optional<WindowBox> m_report;
    std::optional<Outcome> m_outcome;
    std::optional<Outcome> m_statusOutcome;
    // What the panel showed as the running save took it: what the user saw
    // when the commands were built, which the read-back is judged against.
    ShownValues m_shownAtSave;
    std::optional<TrustChecks::Verdict> m_lastSave;
    // The adapter said the device went away; cleared by the next open.
    bool m_portLost = false;

    // The sequencer's steps through the exchange table. The two senders
    // return false when the port refused the line.
    bool SendQuery(int step);
    bool SendSetCommand(int step);
    void DecodeReply(int step, std::string_view line);
    void HandleReply(std::string_view line);

    template <typename Work> void guarded(Work &&work);
    // Ends what a press set going with `outcome`: the status line and the
    // box the window shows for it, the box at once or, `later`, when the
    // handler is done with the sequencer's state.
    void end(Outcome outcome, bool later = false);
    // A status line of a read or save under way.
    void progress(std::string_view status);
    // Read Config, Save Config and Load default need a connected port:
    // true, after saying so, when there is none.
    bool notConnected(Ending ending);
    // The sequencer stops and the command group comes back.
    void stopSequence();
    // A running sequence failed: stopped, not connected, and told at once.
    void fail(Outcome outcome);
    // A sequence got its last answer: told once the handler is done.
    void finish(Outcome outcome);
    void completeRead();
    void finishSave();
    // `maySend`: no answer was still arriving when this tick fell due.
    void queryTick(bool maySend);
    void completeVerify();
    void showReport();
};

} // namespace pellix
