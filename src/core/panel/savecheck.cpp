// SPDX-License-Identifier: GPL-3.0-or-later
#include "savecheck.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/codec/numbertext.h"
#include "core/codec/unithextools.h"
#include "core/panel/limittables.h"
#include "core/panel/panelmodel.h"
#include "core/registers/registertable.h"

namespace pellix {

namespace {

// The volts of the choices a limit dialog lets the user pick; the disabled
// upper 30 % choice of a 240 V unit is not one of them.
std::optional<ValueRange> LimitRange(LimitKind kind, std::uint8_t nominalVoltage)
{
    // A voltage without a table row gives no range, which callers take as nothing to check
    // against.
    const auto choices = LimitChoicesFor(kind, nominalVoltage);
    if (!choices)
        return std::nullopt;
    std::optional<ValueRange> range;
    for (std::size_t i = 0; i < choices->choices.size(); ++i) {
        // For the upper limit of a 240 V unit this drops 312 V, so the range ends at 300.
        if (i == 3 && !choices->lastEnabled)
            continue;
        const int volts = choices->choices[i].volts;
        // The first volts kept start the range and later ones widen it, so the order of the
        // choices does not matter: the lower ones for 230 V fall from 196 to 161 and give 161 to
        // 196.
        range = range ? ValueRange{std::min(range->low, volts), std::max(range->high, volts)}
                      : ValueRange{volts, volts};
    }
    return range;
}

std::string Describe(const std::string &label, const std::string &text, ValueRange range,
                     const std::string &unit)
{
    // `unit` follows the number directly and so has to bring its own leading blank, as in
    // "(allowed 276 to 300 V for a 240 V unit)".
    return label + ": " + text + " (allowed " + WriteNumberText(range.low) + " to " +
           WriteNumberText(range.high) + unit + ")";
}

constexpr const char *kNothingSaved = " Nothing was saved.";

// A message line begins with the field's name, its first letter a capital.
std::string lineStart(const FieldSpec &field)
{
    std::string name(MessageName(field));
    if (!name.empty())
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

std::string quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

// "\"Yes\" or \"No\"", "\"1\" to \"10\"".
std::string choicesOf(const ChoiceBox &box)
{
    // Longer lists are named by their ends only, which reads correctly as long as the entries form
    // a run.
    if (box.entries.size() == 2)
        return quoted(box.entries[0]) + " or " + quoted(box.entries[1]);
    return quoted(box.entries.front()) + " to " + quoted(box.entries.back());
}

bool showsBitOf(const RegisterRow &row, int box)
{
    return std::any_of(row.bitChoices.begin(), row.bitChoices.end(),
                       [box](const BitChoice &c) { return c.box == box; });
}

// Whether a save writes the value of choice box `n` (see SaveRefusal).
bool saveWritesChoice(const PanelModel &panel, const RegisterState &registers, int n)
{
    // While the mute box is on "Yes" the alarm boxes are not written, so a leftover text in one of
    // them must not stop the save.
    const RegisterRow &alarms = *RegisterRowNamed("R28");
    if (showsBitOf(alarms, n))
        return panel.comboBox(alarms.muteBox).index != 0;
    // The outlet choices count only if box 9 is enabled and the registers call for writing them;
    // boxes in neither row are always checked.
    if (showsBitOf(*RegisterRowNamed("R34"), n))
        return panel.comboBox(9).enabled && SaveWritesOutletChoices(registers);
    return true;
}

} // namespace

// Returns the first reason found, testing numbers, then choices, then the alarm word. The panel is
// not const because typed choices are turned into entries first, and that stays so even when the
// save is refused.
std::optional<std::string> SaveRefusal(PanelModel &panel, const RegisterState &registers)
{
    // This has to come before every test below, since they go by index: a typed "yes" has index -1
    // until it is resolved here. It also runs the rules of boxes 5 and 9, which may enable or
    // disable other boxes.
    for (int n = 1; n <= 14; ++n)
        panel.chooseTypedEntry(n);

    const bool turnOnWritten = panel.comboBox(9).index == 0;
    for (const FieldSpec &field : kFieldRows) {
        if (field.kind != FieldKind::Number || (field.name == kTurnOnDelayField && !turnOnWritten))
            continue;
        const std::string &text = panel.maskEdit(field.control).text;
        const NumberText number = ReadNumberText(text);
        if (!number.ok())
            return lineStart(field) + ": " + quoted(text) + " is not a whole number." +
                   kNothingSaved;
        // A maxValue of 0 or less means no storage limit is tested, not even for negative numbers.
        // Unlike the ranges in OutOfRangeValues(), which the user may override, this limit refuses
        // the save.
        if (field.maxValue > 0 && (number.value < 0 || number.value > field.maxValue))
            return lineStart(field) + ": " + text + " cannot be stored in the UPS (it holds 0 to " +
                   WriteNumberText(field.maxValue) + " " + std::string(field.unit) + ")." +
                   kNothingSaved;
    }

    for (int n = 1; n <= 14; ++n) {
        const ChoiceBox &box = panel.comboBox(n);
        if (!saveWritesChoice(panel, registers, n))
            continue;
        // Both parts are needed: "E" typed with the list open has index 0, yet chooseTypedEntry()
        // finds no entry equal to it, so the text still differs from "Enable" and the save is
        // refused. A box left at "Not read" fails on its index.
        if (box.index >= 0 && box.text == box.entries[static_cast<std::size_t>(box.index)])
            continue;
        return lineStart(*ChoiceBoxField(n)) + ": " + quoted(box.text) +
               " is not one of its choices (" + choicesOf(box) + "): pick one from the list." +
               kNothingSaved;
    }

    // The alarm choices, joined with the bits of the last read, must not
    // make the word that mutes every alarm.
    const RegisterRow &alarms = *RegisterRowNamed("R28");
    if (panel.comboBox(alarms.muteBox).index != 0) {
        // Starts from the word last read because bits that no box shows count in the comparison
        // too: the same choices may pass with one word and be refused with another.
        BitWord word = registers.Alarm;
        TakeChosenBits(panel, word, alarms.bitChoices);
        if (word.JoinBits() == hexTool().ParseHexWord(alarms.muteWord))
            return std::string("Mute alarm: \"No\" with these alarm choices writes 00FF, the "
                               "word that mutes every alarm, so the UPS would stay muted. Set "
                               "one of the alarms to \"Yes\" to unmute it.") +
                   kNothingSaved;
    }
    return std::nullopt;
}

std::optional<ValueRange> AllowedRange(const PanelModel &panel, int maskEdit,
                                       std::uint8_t nominalVoltage)
{
    switch (maskEdit) {
    case 1:
        return LimitRange(LimitKind::Upper, nominalVoltage);
    case 2:
        return LimitRange(LimitKind::Lower, nominalVoltage);
    case 3:
    case 4: {
        // Edit boxes 3 and 4 share their numbers with their spinners, so the typed delays are held
        // to 1 to 600 and 0 to 4000; the voltage plays no part.
        const Spinner &spinner = panel.upDown(maskEdit);
        return ValueRange{spinner.minimum, spinner.maximum};
    }
    default:
        return std::nullopt;
    }
}

std::vector<std::string> OutOfRangeValues(const PanelModel &panel, std::uint8_t nominalVoltage)
{
    std::vector<std::string> out;
    // Every row of the dialogs' tables has its upper choices above the
    // nominal voltage and its lower ones below, so within range also means
    // upper limit > nominal > lower limit.
    for (const FieldSpec &field : kFieldRows) {
        if (field.kind != FieldKind::Number)
            continue;
        // The turn-on delay goes out only with intelligent turn-on control on.
        if (field.name == kTurnOnDelayField && panel.comboBox(9).index != 0)
            continue;
        const auto range = AllowedRange(panel, field.control, nominalVoltage);
        // Without a known nominal voltage the two limits have no range and are passed over, while
        // the delays are still checked.
        if (!range)
            continue;
        const std::string &text = panel.maskEdit(field.control).text;
        const NumberText number = ReadNumberText(text);
        // Both bounds are allowed: 600 passes in edit box 3 and 601 is listed. A text that is no
        // number is not listed here; SaveRefusal() deals with it.
        if (number.ok() && (number.value < range->low || number.value > range->high))
            out.push_back(Describe(lineStart(field), text, *range,
                                   field.unit == "V"
                                       ? " V for a " + WriteNumberText(nominalVoltage) + " V unit"
                                       : " " + std::string(field.unit)));
    }
    return out;
}

std::string OutOfRangeQuestion(const std::vector<std::string> &values)
{
    // An empty list would still give the heading and the question, so this is meant for at least
    // one value.
    std::string text = "These values are outside the range the UPS is meant to work with:\n\n";
    for (const auto &value : values)
        text += value + "\n";
    text += "\nSave them to the UPS all the same?";
    return text;
}

} // namespace pellix
