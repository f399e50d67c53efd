#include "savecheck.h"

#include <algorithm>
#include <optional>

#include "core/codec/numbertext.h"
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
    for (std::size_t i = 0; i < choices->captions.size(); ++i) {
        if (i == 3 && !choices->lastEnabled)
            continue;
        const int volts = ReadNumberText(LimitValueOf(choices->captions[i])).value;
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

} // namespace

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
        if (!number.ok() || number.value < range->low || number.value > range->high)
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
