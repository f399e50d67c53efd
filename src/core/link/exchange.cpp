// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange.h"

#include <algorithm>
#include <array>
#include <span>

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

const RegisterRow &registerOf(int step)
{
    return kRegisterRows[static_cast<std::size_t>(step)];
}

constexpr const RegisterRow &kUpper = *RegisterRowNamed("R5");
constexpr const RegisterRow &kLower = *RegisterRowNamed("R4");
constexpr const RegisterRow &kShutdownDelay = *RegisterRowNamed("TD");
constexpr const RegisterRow &kTolerance = *RegisterRowNamed("F%");
constexpr const RegisterRow &kOptions = *RegisterRowNamed("R31");
constexpr const RegisterRow &kAlarms = *RegisterRowNamed("R28");
constexpr const RegisterRow &kOutlets = *RegisterRowNamed("R34");
constexpr const RegisterRow &kTurnOn = *RegisterRowNamed("R42");
// R42 is saved only while this box chooses "Enable".
constexpr int kTurnOnControlBox = FieldRowNamed(kTurnOnControlField)->control;

// The box that shows a register's one field; an edit box's spinner has its
// number too (UpDown3 beside MaskEdit3).
int boxOf(const RegisterRow &row)
{
    return row.field->control;
}

std::string setCommand(const RegisterRow &row, std::string_view value)
{
    return std::string(row.name) + "=" + std::string(value);
}

// What a register cannot hold is never sent (the save check refuses it
// first): the UPS would store it wrapped into another value.
bool fitsRegister(const RegisterRow &row, const NumberText &n)
{
    return n.ok() && n.value >= 0 && n.value <= row.field->maxValue;
}

std::string joinChosenBits(const PanelModel &panel, BitWord &word, const RegisterRow &row)
{
    TakeChosenBits(panel, word, row.bitChoices);
    word.word = hexTool().FormatHexWord(word.JoinBits());
    return word.word;
}

ReplyVerdict decodeModel(RegisterState &regs, PanelModel &, std::string_view line)
{
    regs.ModelReply = line;
    return PassesModelTest(line) ? ReplyVerdict::Accepted : ReplyVerdict::WrongModel;
}

void decodeLimit(std::string &reply, PanelModel &panel, const RegisterRow &row,
                 std::string_view line)
{
    reply = line;
    panel.maskEdit(boxOf(row)).text = LimitTextOf(line);
}
ReplyVerdict decodeUpper(RegisterState &regs, PanelModel &panel, std::string_view line)
{
    decodeLimit(regs.UpperLimitReply, panel, kUpper, line);
    return ReplyVerdict::Accepted;
}
ReplyVerdict decodeLower(RegisterState &regs, PanelModel &panel, std::string_view line)
{
    decodeLimit(regs.LowerLimitReply, panel, kLower, line);
    return ReplyVerdict::Accepted;
}

ReplyVerdict decodeShutdownDelay(RegisterState &regs, PanelModel &panel, std::string_view line)
{
    const int box = boxOf(kShutdownDelay);
    regs.ShutdownDelay = ReadNumberText(line).value;
    panel.upDown(box).setPosition(regs.ShutdownDelay);
    panel.maskEdit(box).text = line; // as received: "060" stays "060"
    return ReplyVerdict::Accepted;
}

ReplyVerdict decodeTolerance(RegisterState &regs, PanelModel &panel, std::string_view line)
{
    regs.FrequencyToleranceText = line;
    regs.FrequencyTolerance = ReadNumberText(line).value / 2;
    auto &box = panel.comboBox(boxOf(kTolerance));
    box.setText(WriteNumberText(regs.FrequencyTolerance));
    box.select(box.find(box.text));
    return ReplyVerdict::Accepted;
}

ReplyVerdict decodeOptions(RegisterState &regs, PanelModel &panel, std::string_view line)
{
    regs.Option.word = line;
    regs.Option.SplitBits();
    ShowChosenBits(panel, regs.Option, kOptions.bitChoices);
    return ReplyVerdict::Accepted;
}

ReplyVerdict decodeAlarms(RegisterState &regs, PanelModel &panel, std::string_view line)
{
    regs.Alarm.word = line;
    regs.Alarm.SplitBits();
    if (line == kAlarms.muteWord) {
        panel.comboBox(kAlarms.muteBox).select(0);
        for (const BitChoice &c : kAlarms.bitChoices)
            panel.comboBox(c.box).select(1);
    } else {
        panel.comboBox(kAlarms.muteBox).select(1);
        ShowChosenBits(panel, regs.Alarm, kAlarms.bitChoices);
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
    panel.maskEdit(boxOf(kTurnOn)).enabled = true;
    panel.upDown(boxOf(kTurnOn)).enabled = true;
    for (const BitChoice &c : kOutlets.bitChoices)
        panel.comboBox(c.box).enabled = true;
    ShowChosenBits(panel, regs.Outlet, kOutlets.bitChoices);
    return ReplyVerdict::Accepted;
}

ReplyVerdict decodeTurnOn(RegisterState &regs, PanelModel &panel, std::string_view line)
{
    if (!regs.Outlet.bit(kOutletPresentBit))
        return ReplyVerdict::Accepted;
    regs.TurnOn.word = line;
    regs.TurnOnDelay = regs.TurnOn.SplitBits();
    panel.upDown(boxOf(kTurnOn)).setPosition(regs.TurnOnDelay);
    panel.maskEdit(boxOf(kTurnOn)).text = WriteNumberText(regs.TurnOnDelay);
    return ReplyVerdict::Accepted;
}

std::optional<std::string> buildOpen(RegisterState &, const PanelModel &)
{
    return "Xw";
}

// A limit the user left as the read showed it goes back as the word read:
// the box shows whole volts, and rebuilding the word from them would drop
// the tenths the UPS holds (0B45, 288.5 V, shows "288" and would go back as
// 0B40). A value that does not fit the register is sent as nothing rather
// than wrapped.
std::optional<std::string> buildLimit(const std::string &reply, const PanelModel &panel,
                                      const RegisterRow &row)
{
    const std::string &text = panel.maskEdit(boxOf(row)).text;
    if (!reply.empty() && text == LimitTextOf(reply))
        return setCommand(row, hexTool().FormatHexWord(hexTool().ParseHexWord(reply)));
    const NumberText n = ReadNumberText(text);
    if (!fitsRegister(row, n))
        return std::nullopt;
    return setCommand(row, hexTool().FormatHexWord(static_cast<std::uint16_t>(n.value * 10)));
}
std::optional<std::string> buildUpper(RegisterState &regs, const PanelModel &panel)
{
    return buildLimit(regs.UpperLimitReply, panel, kUpper);
}
std::optional<std::string> buildLower(RegisterState &regs, const PanelModel &panel)
{
    return buildLimit(regs.LowerLimitReply, panel, kLower);
}

std::optional<std::string> buildShutdownDelay(RegisterState &, const PanelModel &panel)
{
    const NumberText n = ReadNumberText(panel.maskEdit(boxOf(kShutdownDelay)).text);
    if (!n.ok())
        return std::nullopt;
    return setCommand(kShutdownDelay, WriteNumberText(n.value));
}

std::optional<std::string> buildTolerance(RegisterState &regs, const PanelModel &panel)
{
    const int i = panel.comboBox(boxOf(kTolerance)).index;
    if (i >= 0 && i <= 9)
        regs.FrequencyTolerance = i + 1;
    regs.FrequencyToleranceText =
        WriteNumberText(2 * static_cast<std::int64_t>(regs.FrequencyTolerance));
    return setCommand(kTolerance, regs.FrequencyToleranceText);
}

std::optional<std::string> buildOptions(RegisterState &regs, const PanelModel &panel)
{
    return setCommand(kOptions, joinChosenBits(panel, regs.Option, kOptions));
}

std::optional<std::string> buildAlarms(RegisterState &regs, const PanelModel &panel)
{
    if (panel.comboBox(kAlarms.muteBox).index == 0) {
        regs.Alarm.word = kAlarms.muteWord; // the flags keep what was last read
        return setCommand(kAlarms, regs.Alarm.word);
    }
    return setCommand(kAlarms, joinChosenBits(panel, regs.Alarm, kAlarms));
}

// A unit without outlet management never had its outlet bits shown: the
// boxes say "Not read", or still show an earlier unit's choices. Its word
// goes back as read, bits 8..13 included.
std::optional<std::string> buildOutlets(RegisterState &regs, const PanelModel &panel)
{
    if (!SaveWritesOutletChoices(regs)) {
        regs.Outlet.word = hexTool().FormatHexWord(hexTool().ParseHexWord(regs.Outlet.word));
        return setCommand(kOutlets, regs.Outlet.word);
    }
    return setCommand(kOutlets, joinChosenBits(panel, regs.Outlet, kOutlets));
}

std::optional<std::string> buildTurnOn(RegisterState &regs, const PanelModel &panel)
{
    if (panel.comboBox(kTurnOnControlBox).index != 0)
        return std::nullopt;
    const std::string &text = panel.maskEdit(boxOf(kTurnOn)).text;
    if (!fitsRegister(kTurnOn, ReadNumberText(text)))
        return std::nullopt;
    regs.TurnOn.word = BuildTurnOnWord(regs.TurnOn, text);
    return setCommand(kTurnOn, regs.TurnOn.word);
}

// The query and the label of a step are its register row's.
constexpr ExchangeRow exchangeRow(int step, ExchangeRow::Decode decode, ExchangeRow::Build build)
{
    const RegisterRow &facts = kRegisterRows[static_cast<std::size_t>(step)];
    return {facts.name, decode, build, RegisterLabel(facts)};
}

// Built on first use rather than at compile time: a sanitizer's build
// instruments the row's field pointer test, which then is no constant.
const std::array<ExchangeRow, kLastExchangeStep + 1> &rows()
{
    static const std::array<ExchangeRow, kLastExchangeStep + 1> table{{
        exchangeRow(0, &decodeModel, &buildOpen),
        exchangeRow(1, &decodeUpper, &buildUpper),
        exchangeRow(2, &decodeLower, &buildLower),
        exchangeRow(3, &decodeShutdownDelay, &buildShutdownDelay),
        exchangeRow(4, &decodeTolerance, &buildTolerance),
        exchangeRow(5, &decodeOptions, &buildOptions),
        exchangeRow(6, &decodeAlarms, &buildAlarms),
        exchangeRow(7, &decodeOutlets, &buildOutlets),
        exchangeRow(8, &decodeTurnOn, &buildTurnOn),
    }};
    return table;
}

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
    return step >= 0 && step <= kLastExchangeStep ? &rows()[static_cast<std::size_t>(step)]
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
    if (registerOf(step).decimal) {
        std::int32_t back = 0;
        return readsAsNumber(readBack, back) && back == ReadNumberText(value).value;
    }
    return readsAsHexWord(readBack) &&
           hexTool().ParseHexWord(readBack) == hexTool().ParseHexWord(value);
}

namespace {

// What a read-back is judged against: the panel as it is, or what it showed
// when the save began. Either way only what a read writes is looked at, in
// place: nothing is copied, nothing decoded into a panel of its own.
class Judged
{
public:
    explicit Judged(const PanelModel &panel) : m_panel(&panel) {}
    explicit Judged(const ShownValues &saved) : m_saved(&saved) {}

    NumberText number(int maskEdit) const
    {
        return m_panel ? ReadNumberText(m_panel->maskEdit(maskEdit).text)
                       : m_saved->numbers.at(static_cast<std::size_t>(maskEdit - 1));
    }
    int index(int comboBox) const
    {
        return m_panel ? m_panel->comboBox(comboBox).index : saved(comboBox).index;
    }
    std::string_view text(int comboBox) const
    {
        return m_panel ? std::string_view(m_panel->comboBox(comboBox).text) : saved(comboBox).text;
    }
    // The box's entries, which a read's text is looked up in: the same in
    // every panel, they never change while the program runs.
    const ChoiceBox &offered(int comboBox) const
    {
        static const PanelModel kOffered;
        return (m_panel ? *m_panel : kOffered).comboBox(comboBox);
    }

private:
    const PanelModel *m_panel = nullptr;
    const ShownValues *m_saved = nullptr;

    const ShownValues::Choice &saved(int comboBox) const
    {
        return m_saved->choices.at(static_cast<std::size_t>(comboBox - 1));
    }
};

// Whether the edit box of `row`, given `text` as a read gives it, shows the
// number it shows now. A reply the read takes as a number shows it ("120 "
// shows 120); one with no digits in front ("OK") shows none.
bool showsNumber(const Judged &panel, const RegisterRow &row, std::string_view text)
{
    const NumberText back = ReadNumberText(text);
    return back.errorPos != 1 && back.value == panel.number(boxOf(row)).value;
}

// Whether choice box `box`, with `entry` selected as a read selects it
// (ChoiceBox::select), shows the entry it shows now, or with none chosen the
// same text.
bool showsEntry(const Judged &panel, int box, int entry)
{
    const int index = panel.index(box);
    if (entry == index)
        return true; // the read leaves the box as it is
    if (entry >= 0 && entry < static_cast<int>(panel.offered(box).entries.size()))
        return false;
    return index < 0 && panel.text(box).empty(); // no entry, an empty text
}

// Whether the boxes of `choices` show the bits of `word` as they show now.
bool showsBits(const Judged &panel, std::uint16_t word, std::span<const BitChoice> choices)
{
    return std::all_of(choices.begin(), choices.end(), [&](const BitChoice &c) {
        return showsEntry(panel, c.box, choiceForBit(((word >> c.bit) & 1u) != 0));
    });
}

// A save's read-back, register by register: the reply shows the window's
// values when a read of it would leave every control the step's decoder
// writes showing what it shows (the number of an edit box, the entry of a
// choice box). Each follows its decoder above; a test holds the two
// together.
using Shows = bool (*)(const RegisterState &, const Judged &, std::string_view);

bool showsUpper(const RegisterState &, const Judged &panel, std::string_view back)
{
    return showsNumber(panel, kUpper, LimitTextOf(back));
}
bool showsLower(const RegisterState &, const Judged &panel, std::string_view back)
{
    return showsNumber(panel, kLower, LimitTextOf(back));
}

bool showsShutdownDelay(const RegisterState &, const Judged &panel, std::string_view back)
{
    return showsNumber(panel, kShutdownDelay, back); // the box shows the reply as received
}

bool showsTolerance(const RegisterState &, const Judged &panel, std::string_view back)
{
    const int box = boxOf(kTolerance);
    const std::string text = WriteNumberText(ReadNumberText(back).value / 2);
    const int entry = panel.offered(box).find(text);
    if (entry != panel.index(box))
        return false;
    return entry >= 0 || panel.text(box) == text;
}

bool showsOptions(const RegisterState &, const Judged &panel, std::string_view back)
{
    return showsBits(panel, hexTool().ParseHexWord(back), kOptions.bitChoices);
}

bool showsAlarms(const RegisterState &, const Judged &panel, std::string_view back)
{
    const bool muted = back == kAlarms.muteWord;
    if (!showsEntry(panel, kAlarms.muteBox, muted ? 0 : 1))
        return false;
    // Muted in the window, the word says nothing of the alarms' own choices.
    if (panel.index(kAlarms.muteBox) == 0)
        return true;
    if (muted)
        return std::all_of(kAlarms.bitChoices.begin(), kAlarms.bitChoices.end(),
                           [&](const BitChoice &c) { return showsEntry(panel, c.box, 1); });
    return showsBits(panel, hexTool().ParseHexWord(back), kAlarms.bitChoices);
}

bool showsOutlets(const RegisterState &, const Judged &panel, std::string_view back)
{
    const std::uint16_t word = hexTool().ParseHexWord(back);
    if (((word >> kOutletPresentBit) & 1u) == 0)
        return true; // the read leaves the boxes as they are
    return showsBits(panel, word, kOutlets.bitChoices);
}

bool showsTurnOn(const RegisterState &registers, const Judged &panel, std::string_view back)
{
    const int box = boxOf(kTurnOn);
    // Without outlet management the read leaves the box as it is: it shows
    // a value only when it holds a number.
    if (!registers.Outlet.bit(kOutletPresentBit))
        return panel.number(box).errorPos != 1;
    const std::int32_t delay = hexTool().ParseHexWord(back) & 0x0FFF;
    return showsNumber(panel, kTurnOn, WriteNumberText(delay));
}

// Steps 1..8, as the exchange rows.
constexpr std::array<Shows, kLastExchangeStep + 1> kShows{
    nullptr,       &showsUpper,  &showsLower,   &showsShutdownDelay, &showsTolerance,
    &showsOptions, &showsAlarms, &showsOutlets, &showsTurnOn,
};

bool readBackShows(int step, const RegisterState &registers, const Judged &panel,
                   std::string_view readBack)
{
    if (step < 1 || step > kLastExchangeStep || readBack == "NK")
        return false;
    return kShows[static_cast<std::size_t>(step)](registers, panel, readBack);
}

} // namespace

bool ReadBackShowsPanel(int step, const RegisterState &registers, const PanelModel &panel,
                        std::string_view readBack)
{
    return readBackShows(step, registers, Judged(panel), readBack);
}

bool ReadBackShowsPanel(int step, const RegisterState &registers, const ShownValues &shown,
                        std::string_view readBack)
{
    return readBackShows(step, registers, Judged(shown), readBack);
}

void ShownValues::take(const PanelModel &panel)
{
    for (std::size_t i = 0; i < numbers.size(); ++i)
        numbers[i] = ReadNumberText(panel.maskEdit(static_cast<int>(i) + 1).text);
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const ChoiceBox &box = panel.comboBox(static_cast<int>(i) + 1);
        choices[i].index = box.index;
        if (box.index < 0)
            choices[i].text = box.text;
        else
            choices[i].text.clear();
    }
}

} // namespace pellix
