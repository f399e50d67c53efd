#include "upslink.h"

#include <exception>
#include <optional>

#include "codec/numbertext.h"
#include "codec/unithextools.h"
#include "ui/factorydefaults.h"

// Theory of operation
//
// A read or a save walks the nine steps of the exchange table below, one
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

namespace pellix {

namespace {

constexpr std::string_view kStatusReading = " Reading data from UPS";
constexpr std::string_view kStatusReadDone = " Reading data from UPS completed";
constexpr std::string_view kStatusCommError = "Communication error !";
constexpr std::string_view kStatusSaving = " Saving configuration";
constexpr std::string_view kStatusSaveDone = " Saving Complete";
constexpr std::string_view kStatusSaveSuccess = " Save all configuration success";
constexpr std::string_view kStatusConnectFirst = " Connect COM port first !";

constexpr const char *kErrorSelectPort = "Please select comport before connect to the UPS";
constexpr const char *kErrorOpen = "Cannot initialize COM port";
constexpr const char *kErrorReadNotConnected = "Connect to the UPS before read config!";
constexpr const char *kErrorSaveNotConnected = "Connect to the UPS before save config!";
constexpr const char *kErrorPortLost = "The connection to the UPS was lost";
constexpr const char *kWrongModel = "This program can use only with Marquent Pellix series";

// Characters that never belong to a reply line: control codes (CR and LF
// among them) and the UPS's decoration characters.
bool keptInLine(std::uint8_t c)
{
    return c >= 32 && c != '!' && c != '$' && c != '*' && c != '@';
}

} // namespace

// The register exchange, one row per step:
//
//   step  read                      save
//   0     > V?   < PELLIX SIl ...   > Xw        (identification; model test)
//   1     > R5   < 0B40             > R5=0B40   (upper limit, tenths of a volt)
//   2     > R4   < 06C2             > R4=06C2   (lower limit, tenths of a volt)
//   3     > TD   < 120              > TD=120    (shutdown delay, decimal)
//   4     > F%   < 6                > F%=6      (twice the tolerance choice)
//   5     > R31  < 2409             > R31=2409  (options: bits 13, 3, 0)
//   6     > R28  < 1A00             > R28=1A00  (alarms: bits 9, 12, 11; "00FF" mutes all)
//   7     > R34  < 8D41             > R34=8D41  (outlets: bit 15 present, bits 8..13)
//   8     > R42  < F05A             > R42=F05A  (turn-on delay in bits 0..11; only
//                                                 saved when turn-on control is enabled)
//
// Every command line ends in CR LF; every reply line ends in LF.
struct Exchange
{
    using Decode = void (*)(UpsLink &, std::string_view line);
    using Build = std::optional<std::string> (*)(UpsLink &);

    struct Row
    {
        std::string_view query;
        Decode decode;
        Build build; // nullopt: nothing is sent at this step
    };

    static const Row kRows[9];

    // Two-entry boxes show one bit each: (box, bit).
    struct BitChoice
    {
        int box;
        int bit;
    };
    static constexpr BitChoice kOptionChoices[] = {{2, 13}, {3, 3}, {4, 0}};
    static constexpr BitChoice kAlarmChoices[] = {{6, 9}, {7, 12}, {8, 11}};
    static constexpr BitChoice kOutletChoices[] = {{9, 8},   {10, 9},  {11, 10},
                                                   {12, 11}, {13, 12}, {14, 13}};
    static constexpr int kOutletPresentBit = 15;
    static constexpr std::string_view kMuteWord = "00FF";

    template <std::size_t N>
    static void showBits(UpsLink &link, const BitWord &word, const BitChoice (&choices)[N])
    {
        for (const BitChoice &c : choices)
            link.panel().comboBox(c.box).select(choiceForBit(word.bit(c.bit)));
    }

    template <std::size_t N>
    static std::string joinChosenBits(UpsLink &link, BitWord &word, const BitChoice (&choices)[N])
    {
        for (const BitChoice &c : choices)
            word.setBit(c.bit, bitForChoice(link.panel().comboBox(c.box)));
        word.word = hexTool().FormatHexWord(word.JoinBits());
        return word.word;
    }

    static void decodeModel(UpsLink &link, std::string_view line)
    {
        link.ModelReply = line;
        if (line.size() >= 10 && line[9] == 'l')
            return;
        // Stop first: the box runs a nested event loop and no further query
        // may go out while it is open.
        link.m_timer.stop();
        // Lines that arrive while the message is open are handled inside it,
        // the first of them at step 0 again. The message is already on the
        // screen: a device that keeps sending must not stack one box on
        // another without end.
        if (link.m_modelMessageOpen)
            return;
        link.m_modelMessageOpen = true;
        struct Closed
        {
            bool &open;
            ~Closed() { open = false; }
        } closed{link.m_modelMessageOpen};
        link.m_boxes.showMessage(kWrongModel);
    }

    static void decodeLimit(UpsLink &link, std::string &reply, int box, std::string_view line)
    {
        reply = line;
        link.panel().maskEdit(box).text = WriteNumberText(hexTool().ParseHexWord(line) / 10);
    }
    static void decodeUpper(UpsLink &link, std::string_view line)
    {
        decodeLimit(link, link.UpperLimitReply, 1, line);
    }
    static void decodeLower(UpsLink &link, std::string_view line)
    {
        decodeLimit(link, link.LowerLimitReply, 2, line);
    }

    static void decodeShutdownDelay(UpsLink &link, std::string_view line)
    {
        link.ShutdownDelay = ReadNumberText(line).value;
        link.panel().upDown(3).setPosition(link.ShutdownDelay);
        link.panel().maskEdit(3).text = line; // as received: "060" stays "060"
    }

    static void decodeTolerance(UpsLink &link, std::string_view line)
    {
        link.FrequencyToleranceText = line;
        link.FrequencyTolerance = ReadNumberText(line).value / 2;
        auto &box = link.panel().comboBox(1);
        box.setText(WriteNumberText(link.FrequencyTolerance));
        box.select(box.find(box.text));
    }

    static void decodeOptions(UpsLink &link, std::string_view line)
    {
        link.Option.word = line;
        link.Option.SplitBits();
        showBits(link, link.Option, kOptionChoices);
    }

    static void decodeAlarms(UpsLink &link, std::string_view line)
    {
        link.Alarm.word = line;
        link.Alarm.SplitBits();
        auto &panel = link.panel();
        if (line == kMuteWord) {
            panel.comboBox(5).select(0);
            for (const BitChoice &c : kAlarmChoices)
                panel.comboBox(c.box).select(1);
        } else {
            panel.comboBox(5).select(1);
            showBits(link, link.Alarm, kAlarmChoices);
        }
        panel.ComboBox5Change();
    }

    static void decodeOutlets(UpsLink &link, std::string_view line)
    {
        link.Outlet.word = line;
        link.Outlet.SplitBits();
        if (!link.Outlet.bit(kOutletPresentBit))
            return;
        auto &panel = link.panel();
        panel.maskEdit(4).enabled = true;
        panel.upDown(4).enabled = true;
        for (const BitChoice &c : kOutletChoices)
            panel.comboBox(c.box).enabled = true;
        showBits(link, link.Outlet, kOutletChoices);
    }

    static void decodeTurnOn(UpsLink &link, std::string_view line)
    {
        if (!link.Outlet.bit(kOutletPresentBit))
            return;
        link.TurnOn.word = line;
        link.TurnOnDelay = link.TurnOn.SplitBits();
        link.panel().upDown(4).setPosition(link.TurnOnDelay);
        link.panel().maskEdit(4).text = WriteNumberText(link.TurnOnDelay);
    }

    static std::optional<std::string> buildOpen(UpsLink &) { return "Xw"; }

    static std::optional<std::string> buildLimit(UpsLink &link, const char *name, int box)
    {
        const NumberText n = ReadNumberText(link.panel().maskEdit(box).text);
        if (!n.ok())
            return std::nullopt;
        const auto tenths = static_cast<std::uint16_t>(static_cast<std::int64_t>(n.value) * 10);
        return std::string(name) + "=" + hexTool().FormatHexWord(tenths);
    }
    static std::optional<std::string> buildUpper(UpsLink &link)
    {
        return buildLimit(link, "R5", 1);
    }
    static std::optional<std::string> buildLower(UpsLink &link)
    {
        return buildLimit(link, "R4", 2);
    }

    static std::optional<std::string> buildShutdownDelay(UpsLink &link)
    {
        const NumberText n = ReadNumberText(link.panel().maskEdit(3).text);
        if (!n.ok())
            return std::nullopt;
        return "TD=" + WriteNumberText(n.value);
    }

    static std::optional<std::string> buildTolerance(UpsLink &link)
    {
        const int i = link.panel().comboBox(1).index;
        if (i >= 0 && i <= 9)
            link.FrequencyTolerance = i + 1;
        link.FrequencyToleranceText =
            WriteNumberText(2 * static_cast<std::int64_t>(link.FrequencyTolerance));
        return "F%=" + link.FrequencyToleranceText;
    }

    static std::optional<std::string> buildOptions(UpsLink &link)
    {
        return "R31=" + joinChosenBits(link, link.Option, kOptionChoices);
    }

    static std::optional<std::string> buildAlarms(UpsLink &link)
    {
        if (link.panel().comboBox(5).index == 0) {
            link.Alarm.word = kMuteWord; // the flags keep what was last read
            return "R28=" + link.Alarm.word;
        }
        return "R28=" + joinChosenBits(link, link.Alarm, kAlarmChoices);
    }

    static std::optional<std::string> buildOutlets(UpsLink &link)
    {
        return "R34=" + joinChosenBits(link, link.Outlet, kOutletChoices);
    }

    static std::optional<std::string> buildTurnOn(UpsLink &link)
    {
        if (link.panel().comboBox(9).index != 0)
            return std::nullopt;
        link.TurnOn.word = BuildTurnOnWord(link.TurnOn, link.panel());
        return "R42=" + link.TurnOn.word;
    }

    static const Row *row(int step)
    {
        return step >= 0 && step <= UpsLink::kLastStep ? &kRows[step] : nullptr;
    }
};

const Exchange::Row Exchange::kRows[9] = {
    {"V?", &Exchange::decodeModel, &Exchange::buildOpen},
    {"R5", &Exchange::decodeUpper, &Exchange::buildUpper},
    {"R4", &Exchange::decodeLower, &Exchange::buildLower},
    {"TD", &Exchange::decodeShutdownDelay, &Exchange::buildShutdownDelay},
    {"F%", &Exchange::decodeTolerance, &Exchange::buildTolerance},
    {"R31", &Exchange::decodeOptions, &Exchange::buildOptions},
    {"R28", &Exchange::decodeAlarms, &Exchange::buildAlarms},
    {"R34", &Exchange::decodeOutlets, &Exchange::buildOutlets},
    {"R42", &Exchange::decodeTurnOn, &Exchange::buildTurnOn},
};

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
    // End the sequence once; the next tick must not fail again behind a box.
    endSequence();
    m_boxes.showDefaultError(*refused);
    return false;
}

bool UpsLink::SendQuery(int step)
{
    const auto *row = Exchange::row(step);
    return row ? SendCommand(row->query) : true;
}

bool UpsLink::SendSetCommand(int step)
{
    const auto *row = Exchange::row(step);
    if (!row)
        return true;
    const auto command = row->build(*this);
    return command ? SendCommand(*command) : true;
}

void UpsLink::DecodeReply(int step, std::string_view line)
{
    if (const auto *row = Exchange::row(step))
        row->decode(*this, line);
}

void UpsLink::endSequence()
{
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
        // Both modes count ticks without a received character: a silent UPS
        // ends a save as it ends a read.
        ++IdleTicks;
        if (ReadMode) {
            if (!SendQuery(Step))
                return;
            if (IdleTicks > 2)
                endSequence();
            return;
        }
        if (Step == 1)
            m_panel.StatusText = kStatusSaving;
        if (!SendSetCommand(Step))
            return;
        if (IdleTicks > 2) {
            endSequence();
            return;
        }
        if (Step == kLastStep) {
            m_panel.StatusText = kStatusSaveDone;
            m_panel.SetCommandsEnabled(true);
            m_timer.stop();
            // This tick was counted and its answer may never come; the next
            // read must not inherit it.
            IdleTicks = 0;
        }
    });
}

void UpsLink::HandleReply(std::string_view line)
{
    if (ReadMode) {
        DecodeReply(Step, line);
        if (Step >= kLastStep) {
            m_panel.ComboBox9Change(); // the outlet rule, for whatever the read left in ComboBox9
            Step = 1;
            m_panel.StatusText = kStatusReadDone;
            m_panel.SetCommandsEnabled(true);
            m_timer.stop();
            IdleTicks = 0;
        } else {
            ++Step;
        }
        return;
    }
    if (Step > kLastStep) {
        Step = 1;
        m_timer.stop();
        m_panel.StatusText = kStatusSaveSuccess;
        m_panel.SetCommandsEnabled(true);
        IdleTicks = 0;
    } else {
        ++Step;
    }
}

// Theory of operation of the line assembler: the port reports batches of
// bytes with no regard to line boundaries. Kept characters collect in
// LineBuffer across batches; a line is complete only when a batch ends in LF
// (an LF inside a batch is dropped like any control character). Any data at
// all, complete or not, tells the sequencer the UPS is alive.
void UpsLink::ComPort1TriggerAvail(std::uint16_t count)
{
    guarded([this, count] {
        IdleTicks = 0;
        std::uint8_t last = ' ';
        for (int i = 0; i < count; ++i) {
            const auto c = m_port.readChar();
            if (!c)
                break;
            last = *c;
            if (keptInLine(last) && LineLength < static_cast<int>(LineBuffer.size()))
                LineBuffer[static_cast<std::size_t>(LineLength++)] = static_cast<char>(last);
        }
        if (last != '\n')
            return;
        const std::string line(LineBuffer.data(), static_cast<std::size_t>(LineLength));
        // Start the next line before the reply is handled: a box opened while
        // handling it runs a nested event loop, and what arrives then belongs
        // to the next line.
        LineLength = 0;
        HandleReply(line);
        if (line == "NK")
            m_panel.Title += WriteNumberText(Step);
    });
}

void UpsLink::ComPort1Lost(const std::string &message)
{
    guarded([this, &message] {
        if (m_timer.isActive())
            endSequence();
        Connected = false;
        IdleTicks = 0;
        m_boxes.showError(kErrorPortLost, message);
    });
}

bool UpsLink::saveValuesAreWhole()
{
    static constexpr struct
    {
        int box;
        const char *label;
    } kChecked[] = {{1, "Upper limit of input voltage"},
                    {2, "Lower limit of input voltage"},
                    {3, "Time delay to shutdown UPS"}};
    for (const auto &field : kChecked) {
        const std::string &text = m_panel.maskEdit(field.box).text;
        if (!ReadNumberText(text).ok()) {
            m_boxes.showError(std::string(field.label) + ": \"" + text +
                              "\" is not a whole number. Nothing was saved.");
            return false;
        }
    }
    return true;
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
        m_panel.SetCommandsEnabled(false);
        Step = 0;
        IdleTicks = 0;
        m_panel.StatusText = kStatusReading;
        m_timer.start();
    });
}

void UpsLink::LMDButton4Click()
{
    guarded([this] {
        if (!Connected) {
            m_panel.StatusText = kStatusConnectFirst;
            m_boxes.showError(kErrorSaveNotConnected);
            return;
        }
        // Refuse up front rather than stall: a box that is not a whole number
        // would send nothing at its step and the save would never move on.
        if (!saveValuesAreWhole())
            return;
        m_panel.SetCommandsEnabled(false);
        ReadMode = false;
        Step = 0;
        IdleTicks = 0;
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
    });
}

void UpsLink::shutdown()
{
    m_timer.stop();
    m_port.close();
}

} // namespace pellix
