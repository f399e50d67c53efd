// SPDX-License-Identifier: GPL-3.0-or-later
// What a save writes: what the window shows and the UPS can hold, nothing
// else. The real link with the Qt serial port and timer against
// pellix-ups-sim on a pseudo-terminal, in real time; COM 1 is always mapped
// to the simulator's pseudo-terminal before anything is opened.

#include <QStringList>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/link/upslink.h"
#include "hostrig.h"
#include "simprocess.h"

namespace pellix {
namespace {

using namespace std::chrono_literals;
using sim::testing::SimProgram;
using testing::runFor;

constexpr std::string_view kReadDone = " Reading data from UPS completed";
constexpr std::string_view kVerified = " Saving Complete (verified)";

struct Rig : testing::HostRig
{
    using HostRig::HostRig;

    void connectAndRead()
    {
        link.LMDButton1Click();
        ASSERT_TRUE(waitForStop());
        ASSERT_EQ(panel.StatusText, kReadDone);
        ASSERT_TRUE(boxes.shown.empty());
    }
};

// The set commands the simulator received since `from`, without CR LF.
std::vector<std::string> setCommandsSince(SimProgram &sim, std::size_t from)
{
    std::vector<std::string> out;
    const auto all = sim.commandLines();
    for (std::size_t i = from; i < all.size(); ++i) {
        const std::string &text = all[i];
        if (text == "Xw" || text.find('=') != std::string::npos)
            out.push_back(text);
    }
    return out;
}

// A unit holding tenths of a volt in both limits: a save that changes only
// the shutdown delay writes them back as they were.
TEST(LimitsAsRead, KeepTheirTenthsThroughASave)
{
    SimProgram sim({"--register", "R5=0B45", "--register", "R4=06C7"});
    Rig rig(sim.devicePath());
    rig.connectAndRead();
    EXPECT_EQ(rig.panel.maskEdit(1).text, "288");
    EXPECT_EQ(rig.panel.maskEdit(2).text, "173");

    rig.panel.userEditText(3, "60");
    const auto before = sim.commands().size();
    rig.link.LMDButton4Click(230);
    ASSERT_TRUE(rig.waitForStop());

    EXPECT_EQ(rig.panel.StatusText, kVerified);
    const auto sent = setCommandsSince(sim, before);
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[1], "R5=0B45");
    EXPECT_EQ(sent[2], "R4=06C7");
    EXPECT_EQ(sent[3], "TD=60");
    const auto held = sim.registers();
    EXPECT_EQ(held.at("R5"), "0B45");
    EXPECT_EQ(held.at("R4"), "06C7");

    // A limit the user changes is the volts shown, tenths and all.
    rig.panel.userEditText(1, "290");
    rig.link.LMDButton4Click(230);
    ASSERT_TRUE(rig.waitForStop());
    EXPECT_EQ(rig.panel.StatusText, kVerified);
    EXPECT_EQ(sim.registers().at("R5"), "0B54");
    EXPECT_EQ(sim.registers().at("R4"), "06C7");
}

struct RefusedCase
{
    const char *name;
    int maskEdit;
    const char *text;
    const char *box; // the error box begins so
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}

class RefusedBeforeSending : public ::testing::TestWithParam<RefusedCase>
{
};

// Refused with one error box naming the field, with the range question
// answered "Yes" beforehand: nothing reaches the unit and it keeps its values.
TEST_P(RefusedBeforeSending, NothingReachesTheUnit)
{
    const RefusedCase &c = GetParam();
    SimProgram sim({});
    Rig rig(sim.devicePath());
    rig.connectAndRead();
    const auto heldBefore = sim.registers();
    rig.boxes.confirmAnswer = true;
    rig.panel.userEditText(c.maskEdit, c.text);

    const auto before = sim.commands().size();
    rig.link.LMDButton4Click(230);
    runFor(3 * 200ms + 100ms);

    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].kind, "error") << "refused outright, no question";
    EXPECT_EQ(rig.boxes.shown[0].text.rfind(c.box, 0), 0u) << rig.boxes.shown[0].text;
    EXPECT_EQ(setCommandsSince(sim, before), std::vector<std::string>{});
    EXPECT_FALSE(rig.timer.isActive());
    EXPECT_TRUE(rig.commandsEnabled());
    EXPECT_EQ(sim.registers(), heldBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RefusedBeforeSending,
    ::testing::Values(RefusedCase{"UpperLimitBeyondSixteenBits", 1, "6554",
                                  "Upper limit of input voltage: 6554 cannot be stored in the UPS"},
                      RefusedCase{"NegativeLowerLimit", 2, "-1",
                                  "Lower limit of input voltage: -1 cannot be stored in the UPS"},
                      RefusedCase{"TurnOnDelayBeyondTwelveBits", 4, "4096",
                                  "Turn on delay time: 4096 cannot be stored in the UPS"},
                      RefusedCase{"TurnOnDelayFarBeyond", 4, "70000",
                                  "Turn on delay time: 70000 cannot be stored in the UPS"},
                      RefusedCase{"NegativeTurnOnDelay", 4, "-1",
                                  "Turn on delay time: -1 cannot be stored in the UPS"},
                      RefusedCase{"TurnOnDelayNotANumber", 4, "12a",
                                  "Turn on delay time: \"12a\" is not a whole number."}),
    [](const auto &info) { return std::string(info.param.name); });

// Unmuting a muted unit with every alarm "No" would write the mute word
// again: refused, and the unit stays as it was, saying why.
TEST(MutedUnit, UnmuteThatWouldKeepItMutedIsRefused)
{
    SimProgram sim({"--register", "R28=00FF"});
    Rig rig(sim.devicePath());
    rig.connectAndRead();
    ASSERT_EQ(rig.panel.comboBox(5).text, "Yes");
    rig.panel.userPickEntry(5, 1); // "No", the alarms as read: "No"

    const auto before = sim.commands().size();
    rig.link.LMDButton4Click(230);
    runFor(3 * 200ms + 100ms);
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_NE(rig.boxes.shown[0].text.find("the UPS would stay muted"), std::string::npos)
        << rig.boxes.shown[0].text;
    EXPECT_EQ(setCommandsSince(sim, before), std::vector<std::string>{});

    // One alarm on unmutes it, the other bits as read.
    rig.panel.userPickEntry(7, 0);
    rig.link.LMDButton4Click(230);
    ASSERT_TRUE(rig.waitForStop());
    EXPECT_EQ(rig.panel.StatusText, kVerified);
    EXPECT_EQ(sim.registers().at("R28"), "10FF");
}

} // namespace
} // namespace pellix
