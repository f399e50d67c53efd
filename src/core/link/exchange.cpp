// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/codec/numbertext.h"
#include "core/codec/unithextools.h"

namespace pellix {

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
namespace {

// Two-entry boxes show one bit each: (box, bit).
struct BitChoice
{
    int box;
    int bit;
};
constexpr BitChoice kOptionChoices[] = {{2, 13}, {3, 3}, {4, 0}};
constexpr BitChoice kAlarmChoices[] = {{6, 9}, {7, 12}, {8, 11}};
constexpr BitChoice kOutletChoices[] = {{9, 8}, {10, 9}, {11, 10}, {12, 11}, {13, 12}, {14, 13}};
constexpr int kOutletPresentBit = 15;
constexpr std::string_view kMuteWord = "00FF";

template <std::size_t N>
void showBits(PanelModel &panel, const BitWord &word, const BitChoice (&choices)[N])
{
    for (const BitChoice &c : choices)
        panel.comboBox(c.box).select(choiceForBit(word.bit(c.bit)));
}

template <std::size_t N>
std::string joinChosenBits(const PanelModel &panel, BitWord &word, const BitChoice (&choices)[N])
{
    for (const BitChoice &c : choices)
        word.setBit(c.bit, bitForChoice(panel.comboBox(c.box)));
    word.word = hexTool().FormatHexWord(word.JoinBits());
    return word.word;
}

ReplyVerdict decodeModel(RegisterState &regs, PanelModel &, std::string_view line)
{
    regs.ModelReply = line;
    return PassesModelTest(line) ? ReplyVerdict::Accepted : ReplyVerdict::WrongModel;
}

void decodeLimit(std::string &reply, PanelModel &panel, int box, std::string_view line)
{
    reply = line;
    panel.maskEdit(box).text = LimitTextOf(line);
}
ReplyVerdict decodeUpper(RegisterState &regs, PanelModel &panel, std::string_view line)
{
    decodeLimit(regs.UpperLimitReply, panel, 1, line);
    return ReplyVerdict::Accepted;
}
ReplyVerdict decodeLower(RegisterState &regs, PanelModel &panel, std::string_view line)
{
    decodeLimit(regs.LowerLimitReply, panel, 2, line);
    return ReplyVerdict::Accepted;
}

ReplyVerdict decodeShutdownDelay(RegisterState &regs, PanelModel &panel, std::string_view line)
{
    regs.ShutdownDelay = ReadNumberText(line).value;
    panel.upDown(3).setPosition(regs.ShutdownDelay);
    panel.maskEdit(3).text = line; // as received: "060" stays "060"
    return ReplyVerdict::Accepted;
}

ReplyVerdict decodeTolerance(RegisterState &regs, PanelModel &panel, std::string_view line)
{
    regs.FrequencyToleranceText = line;
    regs.FrequencyTolerance = ReadNumberText(line).value / 2;
    auto &box = panel.comboBox(1);
    box.setText(WriteNumberText(regs.FrequencyTolerance));
    box.select(box.find(box.text));
    return ReplyVerdict::Accepted;
}

ReplyVerdict decodeOptions(RegisterState &regs, PanelModel &panel, std::string_view line)
{
    regs.Option.word = line;
    regs.Option.SplitBits();
    showBits(panel, regs.Option, kOptionChoices);
    return ReplyVerdict::Accepted;
}

ReplyVerdict decodeAlarms(RegisterState &regs, PanelModel &panel, std::string_view line)
{
    regs.Alarm.word = line;
    regs.Alarm.SplitBits();
    if (line == kMuteWord) {
        panel.comboBox(5).select(0);
        for (const BitChoice &c : kAlarmChoices)
            panel.comboBox(c.box).select(1);
    } else {
        panel.comboBox(5).select(1);
        showBits(panel, regs.Alarm, kAlarmChoices);
    }
    panel.ComboBox5Change();
    return ReplyVerdict::Accepted;
}

ReplyVerdict decodeOutlets(RegisterState &regs, PanelModel &panel, std::string_view line)
{
    regs.Outlet.word = line;
    regs.Outlet.SplitBits();
    regs.OutletRead = true;
    if (!regs.Outlet.bit(kOutletPresentBit))
        return ReplyVerdict::Accepted;
    panel.maskEdit(4).enabled = true;
    panel.upDown(4).enabled = true;
    for (const BitChoice &c : kOutletChoices)
        panel.comboBox(c.box).enabled = true;
    showBits(panel, regs.Outlet, kOutletChoices);
    return ReplyVerdict::Accepted;
}

ReplyVerdict decodeTurnOn(RegisterState &regs, PanelModel &panel, std::string_view line)
{
    if (!regs.Outlet.bit(kOutletPresentBit))
        return ReplyVerdict::Accepted;
    regs.TurnOn.word = line;
    regs.TurnOnDelay = regs.TurnOn.SplitBits();
    panel.upDown(4).setPosition(regs.TurnOnDelay);
    panel.maskEdit(4).text = WriteNumberText(regs.TurnOnDelay);
    return ReplyVerdict::Accepted;
}

std::optional<std::string> buildOpen(RegisterState &, const PanelModel &)
{
    return "Xw";
}

// A limit the user left as the read showed it goes back as the word read:
// the box shows whole volts, and rebuilding the word from them would drop
// the tenths the UPS holds (0B45, 288.5 V, shows "288" and would go back as
// 0B40). A value that does not fit the register is never sent (the save
// check refuses it first); the builder sends nothing rather than wrap it.
std::optional<std::string> buildLimit(const std::string &reply, const PanelModel &panel,
                                      const char *name, int box)
{
    const std::string &text = panel.maskEdit(box).text;
    const std::string prefix = std::string(name) + "=";
    if (!reply.empty() && text == LimitTextOf(reply))
        return prefix + hexTool().FormatHexWord(hexTool().ParseHexWord(reply));
    const NumberText n = ReadNumberText(text);
    if (!n.ok() || n.value < 0 || n.value > kLimitMaxVolts)
        return std::nullopt;
    return prefix + hexTool().FormatHexWord(static_cast<std::uint16_t>(n.value * 10));
}
std::optional<std::string> buildUpper(RegisterState &regs, const PanelModel &panel)
{
    return buildLimit(regs.UpperLimitReply, panel, "R5", 1);
}
std::optional<std::string> buildLower(RegisterState &regs, const PanelModel &panel)
{
    return buildLimit(regs.LowerLimitReply, panel, "R4", 2);
}

std::optional<std::string> buildShutdownDelay(RegisterState &, const PanelModel &panel)
{
    const NumberText n = ReadNumberText(panel.maskEdit(3).text);
    if (!n.ok())
        return std::nullopt;
    return "TD=" + WriteNumberText(n.value);
}

std::optional<std::string> buildTolerance(RegisterState &regs, const PanelModel &panel)
{
    const int i = panel.comboBox(1).index;
    if (i >= 0 && i <= 9)
        regs.FrequencyTolerance = i + 1;
    regs.FrequencyToleranceText =
        WriteNumberText(2 * static_cast<std::int64_t>(regs.FrequencyTolerance));
    return "F%=" + regs.FrequencyToleranceText;
}

std::optional<std::string> buildOptions(RegisterState &regs, const PanelModel &panel)
{
    return "R31=" + joinChosenBits(panel, regs.Option, kOptionChoices);
}

std::optional<std::string> buildAlarms(RegisterState &regs, const PanelModel &panel)
{
    if (panel.comboBox(5).index == 0) {
        regs.Alarm.word = kMuteWord; // the flags keep what was last read
        return "R28=" + regs.Alarm.word;
    }
    return "R28=" + joinChosenBits(panel, regs.Alarm, kAlarmChoices);
}

// A unit without outlet management never had its outlet bits shown: the
// boxes say "Not read", or still show an earlier unit's choices. Its word
// goes back as read, bits 8..13 included.
std::optional<std::string> buildOutlets(RegisterState &regs, const PanelModel &panel)
{
    if (!SaveWritesOutletChoices(regs)) {
        regs.Outlet.word = hexTool().FormatHexWord(hexTool().ParseHexWord(regs.Outlet.word));
        return "R34=" + regs.Outlet.word;
    }
    return "R34=" + joinChosenBits(panel, regs.Outlet, kOutletChoices);
}

std::optional<std::string> buildTurnOn(RegisterState &regs, const PanelModel &panel)
{
    if (panel.comboBox(9).index != 0)
        return std::nullopt;
    // What R42 cannot hold is never sent (the save check refuses it first).
    const NumberText delay = ReadNumberText(panel.maskEdit(4).text);
    if (!delay.ok() || delay.value < 0 || delay.value > kTurnOnMaxSeconds)
        return std::nullopt;
    regs.TurnOn.word = BuildTurnOnWord(regs.TurnOn, panel.maskEdit(4).text);
    return "R42=" + regs.TurnOn.word;
}

constexpr std::array<ExchangeRow, kLastExchangeStep + 1> kRows{{
    {"V?", &decodeModel, &buildOpen, "Identification and start of a save"},
    {"R5", &decodeUpper, &buildUpper, "Upper limit of input voltage"},
    {"R4", &decodeLower, &buildLower, "Lower limit of input voltage"},
    {"TD", &decodeShutdownDelay, &buildShutdownDelay, "Time delay to shutdown UPS"},
    {"F%", &decodeTolerance, &buildTolerance, "Frequency Tolaerance setting"},
    {"R31", &decodeOptions, &buildOptions, "Test and alarm options"},
    {"R28", &decodeAlarms, &buildAlarms, "Alarm enables"},
    {"R34", &decodeOutlets, &buildOutlets, "Advanced Load Outlet Management"},
    {"R42", &decodeTurnOn, &buildTurnOn, "turn on delay time"},
}};

} // namespace

std::string LimitTextOf(std::string_view word)
{
    return WriteNumberText(hexTool().ParseHexWord(word) / 10);
}

bool PassesModelTest(std::string_view identification)
{
    return identification.size() >= 10 && identification[9] == 'l';
}

const ExchangeRow *ExchangeRowFor(int step)
{
    return step >= 0 && step <= kLastExchangeStep ? &kRows[static_cast<std::size_t>(step)]
                                                  : nullptr;
}

std::string ExchangeFieldName(int step)
{
    const ExchangeRow *row = ExchangeRowFor(step);
    if (!row)
        return {};
    const std::string_view name = step == 0 ? std::string_view("V?, Xw") : row->query;
    return std::string(row->label) + " (" + std::string(name) + ")";
}

bool SaveWritesOutletChoices(const RegisterState &registers)
{
    return !registers.OutletRead || registers.Outlet.bit(kOutletPresentBit);
}

bool ExchangeReplyUsed(int step, const RegisterState &registers)
{
    return step != kLastExchangeStep || registers.Outlet.bit(kOutletPresentBit);
}

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// What a read takes from a hex register's reply: its first four
// characters. A reply whose first four are hex digits is that word, whatever
// trails behind (a read shows it the same).
bool readsAsHexWord(std::string_view text)
{
    return text.size() >= 4 && isHexDigit(text[0]) && isHexDigit(text[1]) && isHexDigit(text[2]) &&
           isHexDigit(text[3]);
}

// What a read takes from a decimal reply: the number its digits make, up to
// the first character that is not part of one ("6 " is 6). A reply with no
// digit before that character reads as no number at all ("NK").
bool readsAsNumber(std::string_view text, std::int32_t &value)
{
    const NumberText n = ReadNumberText(text);
    value = n.value;
    if (n.ok())
        return !text.empty();
    // The offending character may lie past the end: a sign or a hex prefix
    // with nothing after it ("-", "0x") is told as a character missing
    // there. What was read stops at the end of the text all the same.
    const std::size_t stop = std::min(static_cast<std::size_t>(n.errorPos) - 1, text.size());
    return stop > 0 && isHexDigit(text[stop - 1]);
}

} // namespace

bool SavedValueMatches(int step, std::string_view sent, std::string_view readBack)
{
    const auto equals = sent.find('=');
    if (step < 1 || step > kLastExchangeStep || equals == std::string_view::npos)
        return false;
    const std::string_view value = sent.substr(equals + 1);
    if (step == 3 || step == 4) { // TD and F% travel as decimal numbers
        std::int32_t back = 0;
        return readsAsNumber(readBack, back) && back == ReadNumberText(value).value;
    }
    return readsAsHexWord(readBack) &&
           hexTool().ParseHexWord(readBack) == hexTool().ParseHexWord(value);
}

namespace {

// The controls the decoder of `step` writes, as a save reads them.
struct ShownControls
{
    std::vector<int> maskEdits;
    std::vector<int> comboBoxes;
};

ShownControls ControlsOf(int step, const PanelModel &panel)
{
    switch (step) {
    case 1:
        return {{1}, {}};
    case 2:
        return {{2}, {}};
    case 3:
        return {{3}, {}};
    case 4:
        return {{}, {1}};
    case 5:
        return {{}, {2, 3, 4}};
    case 6:
        if (panel.comboBox(5).index == 0)
            return {{}, {5}};
        return {{}, {5, 6, 7, 8}};
    case 7:
        return {{}, {9, 10, 11, 12, 13, 14}};
    case 8:
        return {{4}, {}};
    default:
        return {{}, {}};
    }
}

} // namespace

bool ReadBackShowsPanel(int step, const RegisterState &registers, const PanelModel &panel,
                        std::string_view readBack)
{
    const ExchangeRow *row = ExchangeRowFor(step);
    if (!row || step == 0 || readBack == "NK")
        return false;
    RegisterState regs = registers;
    PanelModel shown = panel;
    row->decode(regs, shown, readBack);
    const ShownControls controls = ControlsOf(step, panel);
    for (int n : controls.maskEdits) {
        // A reply the read takes as a number shows it ("120 " shows 120);
        // one with no digits in front ("OK") shows none.
        const NumberText back = ReadNumberText(shown.maskEdit(n).text);
        if (back.errorPos == 1 || back.value != ReadNumberText(panel.maskEdit(n).text).value)
            return false;
    }
    for (int n : controls.comboBoxes) {
        const ChoiceBox &a = shown.comboBox(n);
        const ChoiceBox &b = panel.comboBox(n);
        if (a.index != b.index || (a.index < 0 && a.text != b.text))
            return false;
    }
    return true;
}

} // namespace pellix
