// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/panel/factorydefaults.h"

#include "core/panel/limittables.h"
#include "core/panel/panelmodel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

namespace pellix {
namespace {

// One row of the voltage table: a nominal voltage goes in, and the exact texts of both limit boxes
// are expected out. "Not read" as the expected text means the load left that box as a fresh panel
// shows it.
struct DefaultsCase
{
    const char *name;
    std::uint8_t nominal;
    const char *upper; // MaskEdit1 afterwards
    const char *lower; // MaskEdit2 afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DefaultsCase; otherwise a failing row is printed as raw bytes.
void PrintTo(const DefaultsCase &c, std::ostream *os)
{
    *os << c.name;
}

class FactoryDefaults : public testing::TestWithParam<DefaultsCase>
{
protected:
    // Index and text are checked separately because a box can show text that belongs to no entry,
    // as setText("typed") does.
    void expectChoice(int box, int index, const char *text)
    {
        EXPECT_EQ(panel.comboBox(box).index, index) << "ComboBox" << box;
        EXPECT_EQ(panel.comboBox(box).text, text) << "ComboBox" << box;
    }

    // GoogleTest builds a new fixture for each row, so no row sees the panel of another.
    PanelModel panel;
};

TEST_P(FactoryDefaults, LoadsLimitsDelayToleranceOptionsAndAlarms)
{
    const DefaultsCase &c = GetParam();
    // Values typed or read earlier are all overwritten, except the limits of
    // a unit without a nominal voltage.
    panel.comboBox(2).setText("typed");
    // Entry 1 is the opposite of the expected result: boxes 4 and 6 must end at entry 0, so a load
    // that skipped them fails.
    panel.comboBox(4).select(1);
    panel.comboBox(6).select(1);

    LoadFactoryDefaults(panel, c.nominal);

    EXPECT_EQ(panel.maskEdit(1).text, c.upper);
    EXPECT_EQ(panel.maskEdit(2).text, c.lower);
    EXPECT_EQ(panel.maskEdit(3).text, "2");
    expectChoice(1, 2, "3");
    expectChoice(2, 1, "Disable");
    // No settled factory value; "Disable" is what a box without a choice saves.
    expectChoice(3, 1, "Disable");
    expectChoice(4, 0, "Enable");
    expectChoice(5, 1, "No");
    for (int n : {6, 7, 8}) {
        expectChoice(n, 0, "Yes");
        EXPECT_TRUE(panel.comboBox(n).enabled) << "ComboBox" << n;
    }
}

// The 220 to 240 V rows match 125 % and 75 % of the nominal voltage, with 287.5 and 172.5 rounded
// up for 230 V. The 100 and 110 V rows do not, so a new voltage needs figures of its own.
INSTANTIATE_TEST_SUITE_P(FactoryVoltages, FactoryDefaults,
                         testing::Values(DefaultsCase{"V100", 100, "124", "80"},
                                         DefaultsCase{"V110", 110, "136", "88"},
                                         DefaultsCase{"V220", 220, "275", "165"},
                                         DefaultsCase{"V230", 230, "288", "173"},
                                         DefaultsCase{"V240", 240, "300", "180"},
                                         DefaultsCase{"NoneChosen", 0, "Not read", "Not read"},
                                         DefaultsCase{"Unknown", 120, "Not read", "Not read"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Each default limit is one of the choices the limit dialogs offer.
TEST(FactoryDefaultLimits, AreChoicesOfTheLimitDialogs)
{
    // The panel is made anew inside the loop, so a limit left by one voltage cannot pass for the
    // next one's.
    for (std::uint8_t nominal : {100, 110, 220, 230, 240}) {
        PanelModel panel;
        LoadFactoryDefaults(panel, nominal);
        for (auto [kind, box] : {std::pair{LimitKind::Upper, 1}, std::pair{LimitKind::Lower, 2}}) {
            const auto choices = LimitChoicesFor(kind, nominal);
            // Has to be an ASSERT, since the optional is dereferenced right after it.
            ASSERT_TRUE(choices.has_value());
            bool offered = false;
            for (const LimitChoice &choice : choices->choices)
                offered = offered || std::to_string(choice.volts) == panel.maskEdit(box).text;
            EXPECT_TRUE(offered) << int(nominal) << " V, MaskEdit" << box;
        }
    }
}

// The texts set here differ from "Not read", which tells a box left alone from one reset; the
// NoneChosen and Unknown rows cannot show that difference.
TEST(FactoryDefaultLimits, UnknownVoltageKeepsWhatTheBoxesShow)
{
    PanelModel panel;
    panel.maskEdit(1).text = "250";
    panel.maskEdit(2).text = "190";
    LoadFactoryDefaults(panel, 0);
    EXPECT_EQ(panel.maskEdit(1).text, "250");
    EXPECT_EQ(panel.maskEdit(2).text, "190");
}

TEST(FactoryDefaultAlarms, MutedBeforeLoadingEndsUnmutedAndEnabled)
{
    PanelModel panel;
    // Entry 0 of box 5 mutes, which disables the alarm boxes. The ASSERT proves that starting
    // state; without it the enabled checks below could pass on a panel that was never muted.
    panel.userPickEntry(5, 0);
    ASSERT_FALSE(panel.comboBox(6).enabled);

    LoadFactoryDefaults(panel, 230);

    EXPECT_EQ(panel.comboBox(5).text, "No");
    for (int n : {6, 7, 8}) {
        EXPECT_EQ(panel.comboBox(n).text, "Yes") << n;
        EXPECT_TRUE(panel.comboBox(n).enabled) << n;
    }
}

TEST(FactoryDefaultScope, LeavesSpinnersOutletSectionPortsCommandsAndStatusAlone)
{
    PanelModel panel;
    // A read from a UPS with outlet management, the outlet section switched on.
    panel.comboBox(9).enabled = true;
    panel.userPickEntry(9, 0);
    panel.userClickSpinner(4, true);
    panel.comboBox(10).select(0);
    panel.comboBox(13).setText("typed");
    panel.upDown(3).setPosition(7);
    panel.userSelectPort(1);
    panel.SetCommandsEnabled(false);
    panel.StatusText = " Reading data from UPS completed";
    // A copy, taken after the last set-up step. A reference would follow the load, and the
    // comparisons would hold whatever it changed.
    const PanelModel before = panel;

    LoadFactoryDefaults(panel, 240);

    // A load writes "2" into MaskEdit3, yet spinner 3 stays at 7: the text and the position are
    // separate state.
    EXPECT_EQ(panel.upDown(3).position, 7);
    EXPECT_EQ(panel.upDown(4).position, before.upDown(4).position);
    EXPECT_EQ(panel.maskEdit(4).text, before.maskEdit(4).text);
    for (int n = 9; n <= 14; ++n) {
        EXPECT_EQ(panel.comboBox(n).index, before.comboBox(n).index) << n;
        EXPECT_EQ(panel.comboBox(n).text, before.comboBox(n).text) << n;
        EXPECT_EQ(panel.comboBox(n).enabled, before.comboBox(n).enabled) << n;
    }
    EXPECT_TRUE(panel.maskEdit(4).enabled);
    EXPECT_TRUE(panel.upDown(4).enabled);
    EXPECT_EQ(panel.RadioGroup1.index, 1);
    for (int n = 1; n <= 7; ++n)
        EXPECT_FALSE(panel.lmdButton(n).enabled) << n;
    EXPECT_FALSE(panel.RadioGroup1.enabled);
    EXPECT_EQ(panel.StatusText, " Reading data from UPS completed");
}

// A click writes the spinner's own position into the box, whatever the text says. From position 1,
// the first click gives "2", which looks like no change, and the second gives "3".
TEST(FactoryDefaultScope, SpinnerGoesOnFromItsOwnPosition)
{
    PanelModel panel;
    LoadFactoryDefaults(panel, 230);
    ASSERT_EQ(panel.maskEdit(3).text, "2");
    panel.userClickSpinner(3, true);
    EXPECT_EQ(panel.maskEdit(3).text, "2") << "position 1 moved to 2, not the text's 2 to 3";
    panel.userClickSpinner(3, true);
    EXPECT_EQ(panel.maskEdit(3).text, "3");
}

} // namespace
} // namespace pellix
