#include "upslink.h"

#include <algorithm>
#include <exception>

#include "core/codec/numbertext.h"
#include "core/panel/factorydefaults.h"
#include "core/panel/savecheck.h"

// Theory of operation
//
// A read or a save walks the nine steps of the exchange table (exchange.h), one
// command per 200 ms tick. The tick sends the command of the current Step;
// every complete reply line moves Step on by one, whatever it says. In read
// mode each line is first decoded into the panel as the answer to the current
// step. A read ends with its ninth reply (Step back to 1, buttons enabled) or
// after three ticks in a row without any received character. A save ends on
// the tick of step 8, without waiting for the last answer; a further reply
// then reports full success.
//
// Connect starts a read from wherever Step was left: 0 right after start-up
// (the whole configuration, identification first), 1 after a completed read
// or save (the registers only, no identification query).
//
// Events are handled in the order they happened: a tick first hands over any
// received data whose notice has not run yet, so a reply that arrived in
// time is never taken for the answer to the next command.
//
// What the UPS says is trusted only as far as it can be:
// - "NK" refuses a register. A read leaves that register's controls as they
//   were, and Save Config will not write it back until a read gets a value.
// - Replies are paired with queries by counting. A query sent again before
//   any line came, or a line that no query asked for, means a late or extra
//   answer may have been taken for the next register: that read is out of
//   step, and Save Config will not write its values back.
// - A query is not sent again while its answer is still arriving (bytes
//   came since the last tick and part of a line is kept): a unit that paces
//   its bytes would otherwise answer twice. A read that Connect resumes
//   mid-way keeps an earlier slip.
// - A save waits for the answer to its last command, then reads R5..R42
//   back and compares them with what it sent; a refused command ends it as
//   failed without the read-back.

namespace pellix {

namespace {

constexpr std::string_view kStatusReading = " Reading data from UPS";
constexpr std::string_view kStatusReadDone = " Reading data from UPS completed";
constexpr std::string_view kStatusCommError = "Communication error !";
constexpr std::string_view kStatusSaving = " Saving configuration";
constexpr std::string_view kStatusSaveDone = " Saving Complete";
constexpr std::string_view kStatusSaveSuccess = " Save all configuration success";
constexpr std::string_view kStatusConnectFirst = " Connect COM port first !";
constexpr std::string_view kStatusVerified = " Saving Complete (verified)";
constexpr std::string_view kStatusNotVerified = " Saving Complete (not verified)";
constexpr std::string_view kReadOutOfStep = " - not trusted: the UPS answered out of step";

constexpr const char *kErrorSelectPort = "Please select comport before connect to the UPS";
constexpr const char *kErrorOpen = "Cannot initialize COM port";
constexpr const char *kErrorReadNotConnected = "Connect to the UPS before read config!";
constexpr const char *kErrorSaveNotConnected = "Connect to the UPS before save config!";
constexpr const char *kErrorPortLost = "The connection to the UPS was lost";
constexpr const char *kWrongModel = "This program can use only with Marquent Pellix series";

constexpr const char *kOutOfStepText =
    "The UPS answered out of step: a query had to be sent again before its answer came, or "
    "more answers came than queries were sent. The values shown may belong to other "
    "registers.";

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

} // namespace

std::string_view PortErrorName(PortErrorKind kind)
{
    switch (kind) {
    case PortErrorKind::EAlreadyOpen:
        return "EAlreadyOpen";
    case PortErrorKind::EBadArgument:
        return "EBadArgument";
    case PortErrorKind::EBaudRate:
        return "EBaudRate";
    case PortErrorKind::EByteSize:
        return "EByteSize";
    case PortErrorKind::EDefault:
        return "EDefault";
    case PortErrorKind::EInOutError:
        return "InOutError";
    case PortErrorKind::EHardware:
        return "EHardware";
    case PortErrorKind::EMemory:
        return "EMemory";
    case PortErrorKind::ENoHandles:
        return "EHandles";
    case PortErrorKind::ENullApi:
        return "ENullAPI";
    case PortErrorKind::EOutOfMemory:
        return "EOutOfMemory";
    case PortErrorKind::EBadId:
        return "EBadID";
    case PortErrorKind::Unknown:
        break;
    }
    return "EUnknown";
}

UpsLink::UpsLink(PanelModel &panel, SerialPort &port, Timer &timer, MessageBoxes &boxes)
    : m_panel(panel), m_port(port), m_timer(timer), m_boxes(boxes)
{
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
        PortNumber = 0;
        m_port.close();
        const int index = m_panel.RadioGroup1.index;
        if (index >= 0 && index <= 3)
            PortNumber = static_cast<std::uint8_t>(index + 1);
        if (PortNumber == 0) {
            m_boxes.showError(kErrorSelectPort);
            return;
        }
        std::string errorName;
        Connected = OpenPort(PortNumber, errorName);
        if (!Connected) {
            m_boxes.showError(kErrorOpen, m_openFailure);
            return;
        }
        m_panel.SetCommandsEnabled(false);
        ReadMode = true;
        m_check = SaveCheck::None;
        m_awaitingReply = false;
        // A read resumed mid-way keeps what its first part went through:
        // late answers taken for other registers are in the panel still.
        if (Step <= 1)
            m_readOutOfStep = false;
        IdleTicks = 0; // three silent ticks from here, whatever ended before
        // After a save that got its last answer Step is past the table; a
        // read from there would send nothing and time out every time.
        if (Step > kLastStep)
            Step = 1;
        m_timer.start();
    });
}

bool UpsLink::OpenPort(std::uint8_t number, std::string &errorName)
{
    errorName.clear();
    m_openFailure.clear();
    m_port.close();
    m_port.setPortNumber(number);
    if (const auto failure = m_port.open()) {
        // Every kind, named or not, is a failed Connect.
        errorName = PortErrorName(failure->kind);
        m_openFailure = failure->detail;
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
    failWithCommunicationError();
    m_boxes.showDefaultError(*refused);
    return false;
}

bool UpsLink::SendQuery(int step)
{
    const auto *row = ExchangeRowFor(step);
    return row ? SendCommand(row->query) : true;
}

bool UpsLink::SendSetCommand(int step)
{
    const auto *row = ExchangeRowFor(step);
    if (!row)
        return true;
    const auto command = row->build(m_registers, m_panel);
    if (!command)
        return true;
    m_saveSent[static_cast<std::size_t>(step)] = *command;
    return SendCommand(*command);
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
    m_boxes.showMessage(kWrongModel);
}

void UpsLink::failWithCommunicationError()
{
    m_check = SaveCheck::None;
    m_timer.stop();
    m_panel.StatusText = kStatusCommError;
    m_panel.SetCommandsEnabled(true);
    Connected = false;
    IdleTicks = 0;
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
        const bool arriving = answerArriving();
        // Both modes count ticks without a received character: a silent UPS
        // ends a save as it ends a read.
        ++IdleTicks;
        if (ReadMode) {
            // An answer still arriving is waited for: asked again, the unit
            // would answer twice and the second answer would be taken for
            // the next register.
            if (Step <= kLastStep && !(m_awaitingReply && arriving)) {
                if (m_awaitingReply)
                    m_readOutOfStep = true; // sent again: two answers may come
                if (!SendQuery(Step))
                    return;
                m_awaitingReply = true;
            }
            if (IdleTicks > 2)
                failWithCommunicationError();
            return;
        }
        if (m_check == SaveCheck::Verify) {
            verifyTick(arriving);
        } else if (m_check == SaveCheck::AwaitLastReply) {
            if (IdleTicks > 2)
                failWithCommunicationError();
            else if (Step > kLastStep)
                finishSave();
        } else {
            if (Step == 1)
                m_panel.StatusText = kStatusSaving;
            if (!SendSetCommand(Step))
                return;
            if (IdleTicks > 2) {
                failWithCommunicationError();
                return;
            }
            if (Step == kLastStep) {
                m_panel.StatusText = kStatusSaveDone;
                m_panel.markInStepWithUps();
                // The command group stays disabled and the timer runs on:
                // the answer to the last command, then the read-back, decide
                // whether the UPS took the save.
                if (m_saveSent[kLastStep])
                    m_check = SaveCheck::AwaitLastReply;
                else
                    finishSave();
            }
        }
        showReport();
    });
}

void UpsLink::finishSave()
{
    const bool refused =
        std::find(m_saveRefused.begin(), m_saveRefused.end(), true) != m_saveRefused.end();
    if (refused) {
        m_check = SaveCheck::None;
        Step = 1;
        m_timer.stop();
        m_panel.StatusText = " Save failed: the UPS refused " + shortNames(m_saveRefused);
        m_panel.SetCommandsEnabled(true);
        IdleTicks = 0;
        m_report = "The UPS refused these commands, so the save failed:\n";
        for (std::size_t step = 0; step < kSteps; ++step)
            if (m_saveRefused[step])
                m_report += "  " + ExchangeFieldName(static_cast<int>(step)) + ": " +
                            m_saveSent[step].value_or("(not sent)") + "\n";
        m_report += "The UPS may now hold some new and some old values; Read Config shows "
                    "what it holds.";
        return;
    }
    // Read R5..R42 back, paced like a read; the status keeps " Saving
    // Complete" until the comparison is done.
    m_check = SaveCheck::Verify;
    m_readBack = {};
    m_awaitingReply = false;
    Step = 1;
    // This tick sends the first query: it is the read-back's first, and the
    // third without an answer gives up, as in a read.
    IdleTicks = 1;
    verifyTick(false);
}

bool UpsLink::answerArriving()
{
    const bool arriving = m_dataSinceTick && m_lines.collecting();
    m_dataSinceTick = false;
    return arriving;
}

// Who calls this: the tick, which has already counted itself in IdleTicks.
void UpsLink::verifyTick(bool arriving)
{
    if (Step <= kLastStep && !(m_awaitingReply && arriving)) {
        if (m_awaitingReply)
            m_saveOutOfStep = true;
        if (!SendQuery(Step))
            return;
        m_awaitingReply = true;
    }
    if (IdleTicks > 2)
        failWithCommunicationError();
}

void UpsLink::completeVerify()
{
    m_check = SaveCheck::None;
    Step = 1;
    m_timer.stop();
    m_panel.SetCommandsEnabled(true);
    IdleTicks = 0;
    if (m_saveOutOfStep) {
        m_panel.StatusText = kStatusNotVerified;
        m_report = std::string("The save was sent, but it could not be checked. ") +
                   kOutOfStepText + " Read Config shows what the UPS holds.";
        return;
    }
    std::string differences;
    int count = 0;
    for (std::size_t step = 1; step < kSteps; ++step) {
        if (!m_saveSent[step])
            continue; // R42 is compared only when it was sent
        const std::string &sent = *m_saveSent[step];
        const std::string back = m_readBack[step].value_or("");
        // Verified means the UPS holds what was sent and what the window
        // shows: a read of it would show the same values.
        const bool kept = SavedValueMatches(static_cast<int>(step), sent, back);
        if (kept && ReadBackShowsPanel(static_cast<int>(step), m_registers, m_panel, back))
            continue;
        ++count;
        differences += "  " + ExchangeFieldName(static_cast<int>(step)) + ": sent " +
                       sent.substr(sent.find('=') + 1) + ", read back " +
                       (back.empty() ? std::string("nothing") : back) +
                       (kept ? ", which is not what the window shows" : "") + "\n";
    }
    if (count == 0) {
        m_panel.StatusText = kStatusVerified;
        return;
    }
    m_panel.StatusText = " Save failed: the UPS did not keep " + WriteNumberText(count) +
                         (count == 1 ? " value" : " values");
    m_report = "The UPS does not hold what was saved:\n" + differences +
               "Read Config shows what the UPS holds.";
}

void UpsLink::noteReadLine()
{
    if (!m_awaitingReply) {
        // A line no query asked for: it is taken as the next register's.
        if (m_check == SaveCheck::Verify)
            m_saveOutOfStep = true;
        else
            m_readOutOfStep = true;
    }
    m_awaitingReply = false;
}

void UpsLink::completeRead()
{
    // A box only for the read the user is waiting for. A read completed by
    // lines that come while nothing runs (after a time-out, or a device
    // that keeps sending) says it in the status line alone: a stream of
    // such lines must not stack one box on another.
    const bool running = m_timer.isActive();
    m_panel.ComboBox9Change(); // the outlet rule, for whatever the read left in ComboBox9
    Step = 1;
    m_panel.markInStepWithUps();
    const bool refused =
        std::find(m_readRefused.begin(), m_readRefused.end(), true) != m_readRefused.end();
    if (m_readOutOfStep)
        m_panel.StatusText = std::string(kStatusReadDone) + std::string(kReadOutOfStep);
    else if (refused)
        m_panel.StatusText =
            std::string(kStatusReadDone) + " - the UPS refused " + shortNames(m_readRefused);
    else
        m_panel.StatusText = kStatusReadDone;
    m_panel.SetCommandsEnabled(true);
    m_timer.stop();
    IdleTicks = 0;
    if (!running)
        return;
    if (m_readOutOfStep) {
        m_report = std::string(kOutOfStepText) +
                   " Save Config will not write them back until Read Config gets a clean read.";
    }
    if (refused) {
        if (!m_report.empty())
            m_report += "\n\n";
        m_report += "The UPS refused these registers (it answered \"NK\"); their settings "
                    "still show what they showed before the read:\n";
        for (std::size_t step = 1; step < kSteps; ++step)
            if (m_readRefused[step])
                m_report += "  " + ExchangeFieldName(static_cast<int>(step)) + "\n";
    }
}

void UpsLink::showReport()
{
    if (m_report.empty())
        return;
    const std::string text = std::move(m_report);
    m_report.clear();
    m_boxes.showError(text);
}

void UpsLink::HandleReply(std::string_view line)
{
    if (ReadMode) {
        noteReadLine();
        const bool refused =
            line == "NK" && Step >= 1 && Step <= kLastStep && ExchangeReplyUsed(Step, m_registers);
        if (Step >= 1 && Step <= kLastStep)
            m_readRefused[Step] = refused;
        // A refused register keeps what the panel and the register state
        // held: "NK" decoded would show zeros that a save then writes.
        if (!refused)
            DecodeReply(Step, line);
        if (Step >= kLastStep)
            completeRead();
        else
            ++Step;
        return;
    }
    if (m_check == SaveCheck::Verify) {
        noteReadLine();
        if (Step >= 1 && Step <= kLastStep)
            m_readBack[Step] = std::string(line);
        if (Step >= kLastStep)
            completeVerify();
        else
            ++Step;
        return;
    }
    if (Step <= kLastStep && line == "NK")
        m_saveRefused[Step] = true;
    if (Step > kLastStep) {
        if (m_check == SaveCheck::AwaitLastReply) {
            // One answer more than commands: the read-back will tell
            // whether the values landed where they belong.
            m_saveOutOfStep = true;
            return;
        }
        Step = 1;
        m_timer.stop();
        m_panel.StatusText = kStatusSaveSuccess;
        m_panel.SetCommandsEnabled(true);
        IdleTicks = 0;
    } else {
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
            m_dataSinceTick = true;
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
        if (m_timer.isActive())
            failWithCommunicationError();
        Connected = false;
        IdleTicks = 0;
        m_boxes.showError(kErrorPortLost, message);
    });
}

bool UpsLink::saveValuesAreWhole()
{
    if (const auto refusal = SaveRefusal(m_panel, m_registers)) {
        m_boxes.showError(*refusal);
        return false;
    }
    return true;
}

bool UpsLink::refusedInRead(int step) const
{
    return step >= 0 && step <= kLastStep && m_readRefused[static_cast<std::size_t>(step)];
}

bool UpsLink::lastReadAllowsSave()
{
    if (m_readOutOfStep) {
        m_boxes.showError(std::string("The last read is not trusted. ") + kOutOfStepText +
                          " Nothing was saved: Read Config first.");
        return false;
    }
    std::string refused;
    // R42 is written only while turn-on control is enabled.
    const int lastWritten = m_panel.comboBox(9).index == 0 ? kLastStep : kLastStep - 1;
    for (int step = 1; step <= lastWritten; ++step)
        if (m_readRefused[static_cast<std::size_t>(step)])
            refused += "  " + ExchangeFieldName(step) + "\n";
    if (refused.empty())
        return true;
    m_boxes.showError("The UPS refused these registers in the last read, so what they show "
                      "is not what the UPS holds:\n" +
                      refused + "Nothing was saved: Read Config first.");
    return false;
}

void UpsLink::LMDButton3Click()
{
    guarded([this] {
        ReadMode = true;
        if (!Connected) {
            m_panel.StatusText = kStatusConnectFirst;
            m_boxes.showError(kErrorReadNotConnected);
            return;
        }
        // A read replaces every value: edits not yet saved go only if the user says so.
        if (m_panel.unsavedEdits() && !m_boxes.confirm(kDiscardOnReadQuestion))
            return;
        // The question ran a nested event loop: the device may have gone.
        if (!Connected) {
            m_panel.StatusText = kStatusConnectFirst;
            m_boxes.showError(kErrorReadNotConnected);
            return;
        }
        m_panel.SetCommandsEnabled(false);
        Step = 0;
        IdleTicks = 0;
        m_check = SaveCheck::None;
        m_readOutOfStep = false;
        m_awaitingReply = false;
        m_panel.StatusText = kStatusReading;
        m_timer.start();
    });
}

bool UpsLink::saveChecksPass(std::uint8_t nominalVoltage)
{
    bool pass = false;
    guarded([&] {
        // Values that came from a refused or shifted reply are not the
        // UPS's: writing them back would store what nobody chose. Checked
        // first, since a shifted read also explains values that are not
        // numbers.
        if (!lastReadAllowsSave())
            return;
        // Refuse up front rather than stall or wrap: a box that is not a
        // whole number would send nothing at its step and the save would
        // never move on; a value its register cannot hold would be stored
        // as another.
        if (!saveValuesAreWhole())
            return;
        if (const auto values = OutOfRangeValues(m_panel, nominalVoltage);
            !values.empty() && !m_boxes.confirm(OutOfRangeQuestion(values)))
            return;
        pass = true;
    });
    return pass;
}

void UpsLink::LMDButton4Click(std::uint8_t nominalVoltage)
{
    guarded([this, nominalVoltage] {
        if (!Connected) {
            m_panel.StatusText = kStatusConnectFirst;
            m_boxes.showError(kErrorSaveNotConnected);
            return;
        }
        if (!saveChecksPass(nominalVoltage))
            return;
        // The question ran a nested event loop: the device may have gone.
        if (!Connected) {
            m_panel.StatusText = kStatusConnectFirst;
            m_boxes.showError(kErrorSaveNotConnected);
            return;
        }
        m_panel.SetCommandsEnabled(false);
        ReadMode = false;
        Step = 0;
        IdleTicks = 0;
        m_check = SaveCheck::None;
        m_saveSent = {};
        m_saveRefused = {};
        m_saveOutOfStep = false;
        m_awaitingReply = false;
        m_timer.start();
    });
}

void UpsLink::LMDButton5Click(std::uint8_t nominalVoltage)
{
    guarded([this, nominalVoltage] {
        ReadMode = true;
        if (!Connected) {
            m_panel.StatusText = kStatusConnectFirst;
            m_boxes.showError(kErrorReadNotConnected);
            return;
        }
        LoadFactoryDefaults(m_panel, nominalVoltage);
        m_panel.markEdited(); // values the UPS does not hold
    });
}

void UpsLink::shutdown()
{
    m_timer.stop();
    m_port.close();
}

} // namespace pellix
