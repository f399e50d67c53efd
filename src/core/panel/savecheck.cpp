// SPDX-License-Identifier: GPL-3.0-or-later
#include "savecheck.h"

#include <algorithm>
#include <optional>

#include "core/codec/numbertext.h"
#include "core/link/exchange.h"
#include "core/panel/limittables.h"
#include "core/panel/panelmodel.h"

namespace pellix {

namespace {

// The volts of the choices a limit dialog lets the user pick; the disabled
// upper 30 % choice of a 240 V unit is not one of them.
std::optional<ValueRange> LimitRange(LimitKind kind, std::uint8_t nominalVoltage)
{
    const auto choices = LimitChoicesFor(kind, nominalVoltage);
    if (!choices)
        return std::nullopt;
    std::optional<ValueRange> range;
    for (std::size_t i = 0; i < choices->choices.size(); ++i) {
        if (i == 3 && !choices->lastEnabled)
            continue;
        const int volts = choices->choices[i].volts;
        range = range ? ValueRange{std::min(range->low, volts), std::max(range->high, volts)}
                      : ValueRange{volts, volts};
    }
    return range;
}

std::string Describe(const char *label, const std::string &text, ValueRange range,
                     const std::string &unit)
{
    return std::string(label) + ": " + text + " (allowed " + WriteNumberText(range.low) + " to " +
           WriteNumberText(range.high) + unit + ")";
}

constexpr const char *kNothingSaved = " Nothing was saved.";

// The window's labels of the choice boxes; the two "Shutdown when overload"
// boxes say which power they are for.
constexpr const char *kChoiceLabels[] = {
    "Frequency Tolaerance setting",
    "2 weeks auto test",
    "Main fail alarm delay",
    "Backup sound auto silence",
    "Mute alarm",
    "UPS Backup alarm",
    "Overload alarm",
    "Low battery alarm",
    "Intelligent turn on control",
    "Shutdown when overload (on commercial power)",
    "Shutdown when hi-temperature (on battery)",
    "Shutdown when low-battery (on battery)",
    "Shutdown when overload (on battery)",
    "Auto re-supply after overload (on commercial power)",
};

std::string quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

// "\"Yes\" or \"No\"", "\"1\" to \"10\"".
std::string choicesOf(const ChoiceBox &box)
{
    if (box.entries.size() == 2)
        return quoted(box.entries[0]) + " or " + quoted(box.entries[1]);
    return quoted(box.entries.front()) + " to " + quoted(box.entries.back());
}

// Whether a save writes the value of choice box `n` (see SaveRefusal).
bool saveWritesChoice(const PanelModel &panel, const RegisterState &registers, int n)
{
    if (n >= 6 && n <= 8)
        return panel.comboBox(5).index != 0;
    if (n >= 9)
        return panel.comboBox(9).enabled && SaveWritesOutletChoices(registers);
    return true;
}

} // namespace

std::optional<std::string> SaveRefusal(PanelModel &panel, const RegisterState &registers)
{
    for (int n = 1; n <= 14; ++n)
        panel.chooseTypedEntry(n);

    const bool turnOnWritten = panel.comboBox(9).index == 0;
    struct Checked
    {
        int box;
        const char *label;
        int fitsUpTo; // what the register holds; 0: no such bound
        const char *unit;
    };
    const Checked checked[] = {{1, "Upper limit of input voltage", kLimitMaxVolts, " V"},
                               {2, "Lower limit of input voltage", kLimitMaxVolts, " V"},
                               {3, "Time delay to shutdown UPS", 0, " s"},
                               {4, "Turn on delay time", kTurnOnMaxSeconds, " s"}};
    for (const Checked &field : checked) {
        if (field.box == 4 && !turnOnWritten)
            continue;
        const std::string &text = panel.maskEdit(field.box).text;
        const NumberText number = ReadNumberText(text);
        if (!number.ok())
            return std::string(field.label) + ": " + quoted(text) + " is not a whole number." +
                   kNothingSaved;
        if (field.fitsUpTo > 0 && (number.value < 0 || number.value > field.fitsUpTo))
            return std::string(field.label) + ": " + text +
                   " cannot be stored in the UPS (it holds 0 to " +
                   WriteNumberText(field.fitsUpTo) + field.unit + ")." + kNothingSaved;
    }

    for (int n = 1; n <= 14; ++n) {
        const ChoiceBox &box = panel.comboBox(n);
        if (!saveWritesChoice(panel, registers, n))
            continue;
        if (box.index >= 0 && box.text == box.entries[static_cast<std::size_t>(box.index)])
            continue;
        return std::string(kChoiceLabels[n - 1]) + ": " + quoted(box.text) +
               " is not one of its choices (" + choicesOf(box) + "): pick one from the list." +
               kNothingSaved;
    }

    if (panel.comboBox(5).index != 0) {
        RegisterState copy = registers;
        if (ExchangeRowFor(6)->build(copy, panel) == std::optional<std::string>("R28=00FF"))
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
    const auto check = [&](const char *label, int maskEdit, const std::string &unit) {
        const auto range = AllowedRange(panel, maskEdit, nominalVoltage);
        if (!range)
            return;
        const std::string &text = panel.maskEdit(maskEdit).text;
        const NumberText number = ReadNumberText(text);
        if (number.ok() && (number.value < range->low || number.value > range->high))
            out.push_back(Describe(label, text, *range, unit));
    };

    // Every row of the dialogs' tables has its upper choices above the
    // nominal voltage and its lower ones below, so within range also means
    // upper limit > nominal > lower limit.
    const std::string forUnit = " V for a " + WriteNumberText(nominalVoltage) + " V unit";
    check("Upper limit of input voltage", 1, forUnit);
    check("Lower limit of input voltage", 2, forUnit);
    check("Time delay to shutdown UPS", 3, " s");
    // The turn-on delay goes out only with intelligent turn-on control on.
    if (panel.comboBox(9).index == 0)
        check("Turn on delay time", 4, " s");
    return out;
}

std::string OutOfRangeQuestion(const std::vector<std::string> &values)
{
    std::string text = "These values are outside the range the UPS is meant to work with:\n\n";
    for (const auto &value : values)
        text += value + "\n";
    text += "\nSave them to the UPS all the same?";
    return text;
}

} // namespace pellix
