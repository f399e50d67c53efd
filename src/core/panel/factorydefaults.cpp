// SPDX-License-Identifier: GPL-3.0-or-later
#include "factorydefaults.h"

#include "core/panel/panelmodel.h"

namespace pellix {

namespace {

struct Limits
{
    std::uint8_t nominal;
    const char *upper;
    const char *lower;
};

constexpr Limits kLimits[] = {
    {100, "124", "80"},  {110, "136", "88"},  {220, "275", "165"},
    {230, "288", "173"}, {240, "300", "180"},
};

} // namespace

void LoadFactoryDefaults(PanelModel &panel, std::uint8_t nominalVoltage)
{
    for (const Limits &limits : kLimits) {
        if (limits.nominal == nominalVoltage) {
            panel.maskEdit(1).text = limits.upper;
            panel.maskEdit(2).text = limits.lower;
        }
    }
    panel.maskEdit(3).text = "2";
    panel.comboBox(1).select(2); // "3"
    panel.comboBox(2).select(1); // "Disable"
    // The main-fail alarm delay has no settled default; "Disable" is what a
    // box left without a choice would save anyway, so show it as such.
    panel.comboBox(3).select(1);
    panel.comboBox(4).select(0); // "Enable"
    panel.comboBox(5).select(1); // "No": alarms not muted
    for (int n : {6, 7, 8})
        panel.comboBox(n).select(0); // "Yes"
    for (int n : {6, 7, 8})
        panel.comboBox(n).enabled = true;
}

} // namespace pellix
