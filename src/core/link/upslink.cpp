// SPDX-License-Identifier: GPL-3.0-or-later
#include "upslink.h"

#include <algorithm>
#include <exception>

#include "core/codec/numbertext.h"
#include "core/link/ending.h"
#include "core/panel/factorydefaults.h"
#include "core/panel/savecheck.h"

// Theory of operation
//
// A read or a save walks the nine steps of the exchange table (exchange.h), one
// command per 200 ms tick. The tick sends the command of the current Step;
// every complete reply line moves Step on by one, whatever it says. In read
// mode each line is first decoded into the panel as the answer to the current
// step. A read ends with its ninth reply (Step back to 1, buttons enabled) or
// after three ticks in a row without any received character. A save builds
// all its commands when Save Config is pressed, sends them one per tick,
// shows " Saving Complete" on the tick of step 8, then waits for the last
// answer and reads the registers back (trust.h judges the result).
//
// Connect starts a read from wherever Step was left on the same device: 0
// right after start-up (the whole configuration, identification first), 1
// after a completed read or save (the registers only, no identification
// query). On another device than the last read's it starts at 0: it may be
// another unit. The device is what the COM number leads to now, not the
// number: the ports are found again on every Connect, and a number may have
// moved to another adapter since. With edits not yet saved it asks first: on
// the device they were read from, "No" connects without reading, so Save
// Config can send them again.

// Events are handled in the order they happened: a tick first hands over any
// received data whose notice has not run yet, so a reply that arrived in
// time is never taken for the answer to the next command.
//
// What the UPS says is trusted only as far as it can be (trust.h): "NK"
// refusals, replies that can no longer be paired with their queries, and
// the save's read-back are kept and judged there.

namespace pellix {

std::string_view PortErrorName(PortErrorKind kind)
{
    static constexpr std::pair<PortErrorKind, std::string_view> kNames[] = {
        {PortErrorKind::EAlreadyOpen, "EAlreadyOpen"},
        {PortErrorKind::EBadArgument, "EBadArgument"},
        {PortErrorKind::EBaudRate, "EBaudRate"},
        {PortErrorKind::EByteSize, "EByteSize"},
        {PortErrorKind::EDefault, "EDefault"},
        {PortErrorKind::EInOutError, "InOutError"},
        {PortErrorKind::ENullApi, "ENullAPI"},
        {PortErrorKind::EBadId, "EBadID"},
    };
    for (const auto &[known, name] : kNames)
        if (known == kind)
            return name;
    return "EUnknown";
}

UpsLink::UpsLink(PanelModel &panel, SerialPort &port, Timer &timer, MessageBoxes &boxes)
    : m_panel(panel), m_port(port), m_timer(timer), m_boxes(boxes)
{
}

void UpsLink::end(Outcome outcome, bool later)
{
    if (auto status = WindowStatus(outcome)) {
        m_panel.StatusText = std::move(*status);
        m_statusOutcome = outcome;
    }
    auto box = WindowReport(outcome);
    m_outcome = std::move(outcome);
    if (!box)
        return;
    if (later)
        m_report = std::move(box);
    else
        ShowBox(m_boxes, *box);
}

void UpsLink::progress(std::string_view status)
{
    m_panel.StatusText = status;
    m_statusOutcome.reset();
}

bool UpsLink::notConnected(Ending ending)
{
    if (Connected)
        return false;
    end(Outcome{ending});
    return true;
}

template <typename Work> void UpsLink::guarded(Work &&work)
{
    try {
        work();
    } catch (const std::exception &e) {
        m_boxes.showDefaultError(e.what());
    } catch (...) {
        m_boxes.showDefaultError("Unexpected error");
    }
}

void UpsLink::LMDButton1Click()
{
    guarded([this] {
        m_outcome.reset();
        const int index = m_panel.RadioGroup1.index;
        const auto chosen = static_cast<std::uint8_t>(index >= 0 && index <= 3 ? index + 1 : 0);
        // Another device may have another unit behind it: its read starts
        // with the identification, so the model test runs.
        const std::string device = chosen != 0 ? m_port.deviceBehind(chosen) : std::string();
        bool samePort = !device.empty() && device == m_readDevice;
        // A read replaces every value: edits not yet saved go only if the
        // user says so. On the device they were read from they may also
        // stay, for Save Config to send (a save that timed out, tried again).
        bool read = true;
        if (chosen != 0 && m_panel.unsavedEdits()) {
            if (samePort && !m_readHalfWay)
                read = m_boxes.confirm(std::string(kWindowWords.readOverEditsOnConnect));
            else if (!m_boxes.confirm(kDiscardOnReadQuestion))
                return end(Outcome{Ending::Declined});
        }
        PortNumber = 0;
        m_port.close();
        PortNumber = chosen;
        if (PortNumber == 0)
            return end(Outcome{Ending::NoPortChosen});
        Connected = OpenPort(PortNumber);
        if (!Connected) {
            Outcome failed{Ending::ConnectFailed};
            failed.portMessage = m_openFailure;
            failed.networkFailure = m_openNetworkFailure;
            return end(std::move(failed));
        }
        if (samePort && m_port.openedDevice() != m_readDevice) {
            // The number moved to another device while the question was
            // open: the edits were kept for a unit that is not this one.
            samePort = false;
            if (!read && !m_boxes.confirm(kDiscardOnReadQuestion)) {
                m_port.close();
                Connected = false;
                return end(Outcome{Ending::Declined});
            }
            read = true;
        }
        IdleTicks = 0; // three silent ticks from here, whatever ended before
        if (!read) {
            m_panel.SetCommandsEnabled(true);
            return end(Outcome{Ending::ConnectedKeptEdits});
        }
        m_panel.SetCommandsEnabled(false);
        ReadMode = true;
        if (!samePort)
            Step = 0;
        m_readDevice = m_port.openedDevice();
        m_readHalfWay = true;
        // A read resumed mid-way keeps what its first part went through:
        // late answers taken for other registers are in the panel still.
        m_trust.startRead(Step > 1);
        // After a save that got its last answer Step is past the table; a
        // read from there would send nothing and time out every time.
        if (Step > kLastStep)
            Step = 1;
        m_timer.start();
    });
}

bool UpsLink::OpenPort(std::uint8_t number)
{
    m_openFailure.clear();
    m_openNetworkFailure.reset();
    m_port.close();
    m_port.setPortNumber(number);
    m_portLost = false;
    if (const auto failure = m_port.open()) {
        // Every kind is a failed Connect.
        m_openFailure = failure->detail;
        m_openNetworkFailure = failure->network;
        return false;
    }
    return true;
}

bool UpsLink::SendCommand(std::string_view command)
{
    std::string line(command);
    line += "\r\n";
    const auto refused = m_port.write(line);
    if (!refused)
        return true;
    // Fail the sequence once; the next tick must not fail again behind a box.
    // A device that went away during the write has had its one report
    // already: the adapter closed the port, and its lost notice ran first
    // and ended the sequence.
    Outcome failed{Ending::CommunicationError};
    failed.writeRefusal = *refused;
    if (m_portLost)
        stopSequence();
    else
        fail(std::move(failed));
    return false;
}

bool UpsLink::SendQuery(int step)
{
    const auto *row = ExchangeRowFor(step);
    return row ? SendCommand(row->query) : true;
}

bool UpsLink::SendSetCommand(int step)
{
    if (!ExchangeRowFor(step))
        return true;
    const auto &command = m_trust.meant(step);
    if (!command)
        return true;
    m_trust.commandSent(step, *command);
    if (!SendCommand(*command))
        return false;
    m_trust.sent();
    return true;
}

void UpsLink::DecodeReply(int step, std::string_view line)
{
    const auto *row = ExchangeRowFor(step);
    if (!row || row->decode(m_registers, m_panel, line) != ReplyVerdict::WrongModel)
        return;
    // Stop first: the box runs a nested event loop and no further query may
    // go out while it is open.
    m_timer.stop();
    // Lines that arrive while the message is open are handled inside it, the
    // first of them at step 0 again. The message is already on the screen: a
    // device that keeps sending must not stack one box on another without end.
    if (m_modelMessageOpen)
        return;
    m_modelMessageOpen = true;
    struct Closed
    {
        bool &open;
        ~Closed() { open = false; }
    } closed{m_modelMessageOpen};
    end(Outcome{Ending::WrongModel});
}

void UpsLink::stopSequence()
{
    m_trust.stop();
    m_timer.stop();
    m_panel.SetCommandsEnabled(true);
    IdleTicks = 0;
}

void UpsLink::fail(Outcome outcome)
{
    stopSequence();
    Connected = false;
    end(std::move(outcome));
}

void UpsLink::finish(Outcome outcome)
{
    stopSequence();
    Step = 1;
    end(std::move(outcome), true);
}

void UpsLink::Timer1Timer()
{
    guarded([this] {
        // Data that arrived before this tick fell due answers the command
        // before it, even when its notice has not run yet (the program was
        // held up and both came due at once): handled after the tick, it
        // would send that command again and every later reply would land
        // on the wrong register.
        if (const std::uint16_t count = m_port.waiting())
            ComPort1TriggerAvail(count);
        if (!m_timer.isActive())
            return; // that reply ended the sequence
        const bool maySend = m_trust.tickMaySend(m_lines.collecting());
        // Both modes count ticks without a received character: a silent UPS
        // ends a save as it ends a read.
        ++IdleTicks;
        if (ReadMode) {
            queryTick(maySend);
            return;
        }
        if (m_trust.phase() == TrustChecks::Phase::Verify) {
            queryTick(maySend);
        } else if (m_trust.phase() == TrustChecks::Phase::AwaitLastReply) {
            if (IdleTicks > 2)
                fail(Outcome{Ending::CommunicationError});
            else if (Step > kLastStep)
                finishSave();
        } else if (Step > kLastStep) {
            // More lines came than commands went out, and they pushed the
            // save past its last step (out of step, so not verified): every
            // answer is in; the read-back tells what landed.
            progress(kWindowWords.saveSent);
            finishSave();
        } else {
            if (Step == 1)
                progress(kWindowWords.saving);
            // As in a read, an answer still arriving is waited for: the same
            // command sent again would bring a second answer, taken for the
            // next command's.
            if (maySend && !SendSetCommand(Step))
                return;
            if (IdleTicks > 2) {
                fail(Outcome{Ending::CommunicationError});
                return;
            }
            if (Step == kLastStep && !m_trust.awaitingReply()) {
                // Nothing to send at the last step (R42 is not written).
                progress(kWindowWords.saveSent);
                finishSave();
            } else if (Step == kLastStep && m_trust.sentAt(kLastStep)) {
                progress(kWindowWords.saveSent);
                // The command group stays disabled and the timer runs on:
                // the answer to the last command, then the read-back, decide
                // whether the UPS took the save.
                m_trust.awaitLastReply();
            }
        }
        showReport();
    });
}

void UpsLink::finishSave()
{
    if (m_trust.saveRefused())
        return finish(m_trust.refusedOutcome());
    // Read R5..R42 back, paced like a read; the status keeps " Saving
    // Complete" until the comparison is done.
    m_trust.startVerify();
    Step = 1;
    // This tick sends the first query: it is the read-back's first, and the
    // third without an answer gives up, as in a read.
    IdleTicks = 1;
    queryTick(true);
}

// A tick of a read or of the save's read-back. Who calls this: the tick,
// which has already counted itself in IdleTicks. An answer still arriving
// (maySend false) is waited for: asked again, the unit would answer twice
// and the second answer would be taken for the next register.
void UpsLink::queryTick(bool maySend)
{
    if (Step <= kLastStep && maySend) {
        if (!SendQuery(Step))
            return;
        m_trust.sent();
    }
    if (IdleTicks > 2)
        fail(Outcome{Ending::CommunicationError});
}

void UpsLink::completeVerify()
{
    // Judged against the window the save was built from: an edit made
    // while it ran was not sent, and is told as not yet saved rather than
    // as a value the UPS failed to keep.
    auto outcome = m_trust.saveOutcome(&m_registers, &m_shownAtSave, &m_panel);
    const bool verified = outcome.ending == Ending::SaveVerified;
    // Only a save the UPS is known to hold settles the edits it sent.
    if (verified)
        m_panel.markInStepWithUps();
    m_lastSave = TrustChecks::Verdict{verified, outcome.editsNotSaved};
    finish(std::move(outcome));
}

void UpsLink::completeRead()
{
    // A box only for the read the user is waiting for. A read completed by
    // lines that come while nothing runs (after a time-out, or a device
    // that keeps sending) says it in the status line alone: a stream of
    // such lines must not stack one box on another.
    const bool running = m_timer.isActive();
    m_panel.ComboBox9Change(); // the outlet rule, for whatever the read left in ComboBox9
    m_readHalfWay = false;
    m_panel.markInStepWithUps();
    auto outcome = m_trust.readOutcome();
    outcome.unattended = !running;
    finish(std::move(outcome));
}

void UpsLink::showReport()
{
    if (!m_report)
        return;
    const WindowBox box = std::move(*m_report);
    m_report.reset();
    ShowBox(m_boxes, box);
}

void UpsLink::HandleReply(std::string_view line)
{
    // A line that joined two answers is no register's value: the read or
    // save it came in is out of step, and it is taken for nothing.
    const bool joined = m_lines.joined();
    if (ReadMode) {
        m_trust.lineCame(joined);
        const bool refused = !joined && line == "NK" && Step >= 1 && Step <= kLastStep &&
                             ExchangeReplyUsed(Step, m_registers);
        m_trust.noteReadReply(Step, refused);
        // A refused register keeps what the panel and the register state
        // held: "NK" decoded would show zeros that a save then writes. A
        // joined line is no register's value either; the identification is
        // still put to the model test, which stops the read when it fails.
        if (!refused && (!joined || Step == 0))
            DecodeReply(Step, line);
        if (Step >= kLastStep)
            completeRead();
        else
            ++Step;
        return;
    }
    if (m_trust.phase() == TrustChecks::Phase::Verify) {
        m_trust.lineCame(joined);
        m_trust.noteReadBack(Step, line, joined);
        if (Step >= kLastStep)
            completeVerify();
        else
            ++Step;
        return;
    }
    // The set commands: a line nobody asked for marks the save out of step
    // (a command may then be skipped); past the last step it only counts.
    m_trust.lineCame(joined);
    if (Step <= kLastStep) {
        if (!joined)
            m_trust.noteSaveReply(Step, line);
        ++Step;
    }
}

// The assembler makes lines of the batches; any data at all, complete line
// or not, tells the sequencer the UPS is alive.
void UpsLink::ComPort1TriggerAvail(std::uint16_t count)
{
    guarded([this, count] {
        IdleTicks = 0;
        if (count > 0)
            m_trust.dataCame();
        std::string batch;
        batch.reserve(count);
        for (int i = 0; i < count; ++i) {
            const auto c = m_port.readChar();
            if (!c)
                break;
            batch += static_cast<char>(*c);
        }
        // The assembler starts the next line before this one is handled: a
        // box opened while handling it runs a nested event loop, and what
        // arrives then belongs to the next line.
        const auto line = m_lines.feed(batch);
        if (!line)
            return;
        HandleReply(*line);
        if (*line == "NK")
            m_panel.Title += WriteNumberText(Step);
        showReport();
    });
}

void UpsLink::ComPort1Lost(const std::string &message)
{
    guarded([this, &message] {
        m_portLost = true;
        Outcome lost{Ending::PortLost};
        lost.portMessage = message;
        lost.sequenceStopped = m_timer.isActive();
        if (lost.sequenceStopped)
            return fail(std::move(lost));
        Connected = false;
        IdleTicks = 0;
        end(std::move(lost));
    });
}

void UpsLink::LMDButton3Click()
{
    guarded([this] {
        m_outcome.reset();
        ReadMode = true;
        if (notConnected(Ending::NotConnectedForRead))
            return;
        // A read replaces every value: edits not yet saved go only if the user says so.
        if (m_panel.unsavedEdits() && !m_boxes.confirm(kDiscardOnReadQuestion))
            return end(Outcome{Ending::Declined});
        // The question ran a nested event loop: the device may have gone.
        if (notConnected(Ending::NotConnectedForRead))
            return;
        m_panel.SetCommandsEnabled(false);
        Step = 0;
        IdleTicks = 0;
        m_trust.startRead(false);
        m_readDevice = m_port.openedDevice();
        m_readHalfWay = true;
        progress(kWindowWords.reading);
        m_timer.start();
    });
}

bool UpsLink::saveChecksPass(std::uint8_t nominalVoltage)
{
    bool pass = false;
    guarded([&] {
        m_outcome.reset();
        // Values that came from a refused or shifted reply are not the
        // UPS's: writing them back would store what nobody chose. Checked
        // first, since a shifted read also explains values that are not
        // numbers.
        if (auto refusal = m_trust.saveRefusal(m_panel.comboBox(9).index == 0))
            return end(std::move(*refusal));
        // Refuse up front rather than stall or wrap: a box that is not a
        // whole number would send nothing at its step and the save would
        // never move on; a value its register cannot hold would be stored
        // as another.
        if (auto refusal = SaveRefusal(m_panel, m_registers)) {
            Outcome invalid{Ending::SaveValuesInvalid};
            invalid.checkMessage = std::move(*refusal);
            return end(std::move(invalid));
        }
        if (const auto values = OutOfRangeValues(m_panel, nominalVoltage);
            !values.empty() && !m_boxes.confirm(OutOfRangeQuestion(values)))
            return end(Outcome{Ending::Declined});
        pass = true;
    });
    return pass;
}

void UpsLink::LMDButton4Click(std::uint8_t nominalVoltage)
{
    guarded([this, nominalVoltage] {
        m_outcome.reset();
        // Checked again after the checks: a question ran a nested event
        // loop, and the device may have gone.
        if (notConnected(Ending::NotConnectedForSave) || !saveChecksPass(nominalVoltage) ||
            notConnected(Ending::NotConnectedForSave))
            return;
        m_panel.SetCommandsEnabled(false);
        m_shownAtSave.take(m_panel);
        m_lastSave.reset();
        ReadMode = false;
        Step = 0;
        IdleTicks = 0;
        // What the window shows now is what goes out, every command built
        // once: the read-back compares them all, sent or not.
        TrustChecks::Commands meant;
        for (int step = 0; step <= kLastStep; ++step)
            meant[static_cast<std::size_t>(step)] =
                ExchangeRowFor(step)->build(m_registers, m_panel);
        m_trust.startSave(std::move(meant));
        m_timer.start();
    });
}

void UpsLink::LMDButton5Click(std::uint8_t nominalVoltage)
{
    guarded([this, nominalVoltage] {
        m_outcome.reset();
        ReadMode = true;
        if (notConnected(Ending::NotConnectedForRead))
            return;
        LoadFactoryDefaults(m_panel, nominalVoltage);
        m_panel.markEdited(); // values the UPS does not hold
    });
}

void UpsLink::shutdown()
{
    if (m_timer.isActive())
        m_outcome = Outcome{Ending::Stopped};
    m_timer.stop();
    m_port.close();
}

} // namespace pellix
