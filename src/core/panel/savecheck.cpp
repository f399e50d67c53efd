#include "savecheck.h"

#include <algorithm>
#include <optional>

#include "core/codec/numbertext.h"
#include "core/panel/limittables.h"
#include "core/panel/panelmodel.h"

namespace pellix {

namespace {

struct Range
{
    int low;
    int high;
};

// The volts of the choices a limit dialog lets the user pick; the disabled
// upper 30 % choice of a 240 V unit is not one of them.
std::optional<Range> LimitRange(LimitKind kind, std::uint8_t nominalVoltage)
{
    const auto choices = LimitChoicesFor(kind, nominalVoltage);
    if (!choices)
        return std::nullopt;
    std::optional<Range> range;
    for (std::size_t i = 0; i < choices->captions.size(); ++i) {
        if (i == 3 && !choices->lastEnabled)
            continue;
        const int volts = ReadNumberText(LimitValueOf(choices->captions[i])).value;
        range = range ? Range{std::min(range->low, volts), std::max(range->high, volts)}
                      : Range{volts, volts};
    }
    return range;
}

std::string Describe(const char *label, const std::string &text, Range range,
                     const std::string &unit)
{
    return std::string(label) + ": " + text + " (allowed " + WriteNumberText(range.low) + " to " +
           WriteNumberText(range.high) + unit + ")";
}

} // namespace

std::vector<std::string> OutOfRangeValues(const PanelModel &panel, std::uint8_t nominalVoltage)
{
    std::vector<std::string> out;
    const auto check = [&](const char *label, int maskEdit, Range range, const std::string &unit) {
        const std::string &text = panel.maskEdit(maskEdit).text;
        const NumberText number = ReadNumberText(text);
        if (!number.ok() || number.value < range.low || number.value > range.high)
            out.push_back(Describe(label, text, range, unit));
    };

    // Every row of the dialogs' tables has its upper choices above the
    // nominal voltage and its lower ones below, so within range also means
    // upper limit > nominal > lower limit.
    const std::string forUnit = " V for a " + WriteNumberText(nominalVoltage) + " V unit";
    if (const auto upper = LimitRange(LimitKind::Upper, nominalVoltage))
        check("Upper limit of input voltage", 1, *upper, forUnit);
    if (const auto lower = LimitRange(LimitKind::Lower, nominalVoltage))
        check("Lower limit of input voltage", 2, *lower, forUnit);

    const Spinner &shutdown = panel.upDown(3);
    check("Time delay to shutdown UPS", 3, {shutdown.minimum, shutdown.maximum}, " s");
    // The turn-on delay goes out only with intelligent turn-on control on.
    if (panel.comboBox(9).index == 0) {
        const Spinner &turnOn = panel.upDown(4);
        check("Turn on delay time", 4, {turnOn.minimum, turnOn.maximum}, " s");
    }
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
