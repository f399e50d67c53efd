// SPDX-License-Identifier: GPL-3.0-or-later
// What the user is told when the UPS does not take what it is sent: the
// real link with the Qt serial port and timer against pellix-ups-sim on a
// pseudo-terminal, in real time. COM 1 is always mapped to the simulator's
// pseudo-terminal before anything is opened.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <iostream>

#include "core/link/upslink.h"
#include "hostrig.h"
#include "simprocess.h"

namespace pellix {
namespace {

using namespace std::chrono_literals;
using sim::testing::SimProgram;
using testing::RecordingBoxes;
using testing::runFor;
using testing::runUntil;

constexpr std::string_view kReadDone = " Reading data from UPS completed";

// The window's link host without the window; boxes are recorded, not shown.
struct Rig : testing::HostRig
{
    using HostRig::HostRig;

    void connectAndRead()
    {
        link.LMDButton1Click();
        waitForStop();
    }
    bool boxSays(std::size_t box, std::string_view text) const
    {
        return box < boxes.shown.size() && boxes.shown[box].text.find(text) != std::string::npos;
    }
};

std::vector<std::string> commandTexts(SimProgram &sim)
{
    std::vector<std::string> out;
    for (const auto &c : sim.commands())
        out.push_back(c.command.toStdString());
    return out;
}

TEST(RefusedRead, LeavesTheRefusedControlsAsTheyWereAndSaysSo)
{
    SimProgram sim({"--nk-for", "R5,TD"});
    Rig rig(sim.devicePath());
    const std::string upperBefore = rig.panel.maskEdit(1).text;
    const std::string delayBefore = rig.panel.maskEdit(3).text;

    rig.connectAndRead();

    EXPECT_EQ(rig.panel.StatusText, std::string(kReadDone) + " - the UPS refused R5, TD");
    EXPECT_EQ(rig.panel.maskEdit(1).text, upperBefore) << "not decoded as 0";
    EXPECT_EQ(rig.panel.maskEdit(3).text, delayBefore);
    EXPECT_EQ(rig.panel.maskEdit(2).text, "173") << "the others are read as usual";
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_TRUE(rig.boxSays(0, "Upper limit of input voltage (R5)")) << rig.boxes.shown[0].text;
    EXPECT_TRUE(rig.boxSays(0, "Time delay to shutdown UPS (TD)"));

    // Save Config will not write the refused values back.
    rig.panel.userEditText(1, "270");
    rig.panel.userEditText(3, "60");
    const auto sentBefore = sim.commands().size();
    rig.link.LMDButton4Click();
    runFor(400ms);
    EXPECT_EQ(sim.commands().size(), sentBefore);
    ASSERT_EQ(rig.boxes.shown.size(), 2u);
    EXPECT_TRUE(rig.boxSays(1, "Nothing was saved"));
}

struct FailedSaveCase
{
    const char *name;
    QStringList simArgs;
    const char *status;
    std::vector<std::string> named;
};

void PrintTo(const FailedSaveCase &c, std::ostream *os)
{
    *os << c.name;
}

class FailedSave : public ::testing::TestWithParam<FailedSaveCase>
{
};

TEST_P(FailedSave, IsReportedAsFailedNamingTheFields)
{
    SimProgram sim(GetParam().simArgs);
    Rig rig(sim.devicePath());
    rig.connectAndRead();
    ASSERT_EQ(rig.panel.StatusText, kReadDone);
    rig.panel.userEditText(1, "270");

    rig.link.LMDButton4Click();
    ASSERT_TRUE(rig.waitForStop());

    EXPECT_EQ(rig.panel.StatusText, GetParam().status);
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    for (const auto &name : GetParam().named)
        EXPECT_TRUE(rig.boxSays(0, name)) << name << " in: " << rig.boxes.shown[0].text;
}

INSTANTIATE_TEST_SUITE_P(
    Units, FailedSave,
    ::testing::Values(FailedSaveCase{"Refused",
                                     {"--nk-for", "R5=,TD="},
                                     " Save failed: the UPS refused R5, TD",
                                     {"Upper limit of input voltage (R5): R5=0A8C",
                                      "Time delay to shutdown UPS (TD): TD=120"}},
                      FailedSaveCase{"Ignored",
                                     {"--ignore-sets"},
                                     " Save failed: the UPS did not keep 1 value",
                                     {"Upper limit of input voltage (R5): sent 0A8C, read back "
                                      "0B40"}},
                      FailedSaveCase{"StoredOff",
                                     {"--store-off-by", "1"},
                                     " Save failed: the UPS did not keep 8 values",
                                     {"(R5): sent 0A8C, read back 0A8D"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VerifiedSave, SaysSoAfterReadingTheRegistersBack)
{
    SimProgram sim({});
    Rig rig(sim.devicePath());
    rig.connectAndRead();
    ASSERT_EQ(rig.panel.StatusText, kReadDone);
    rig.panel.userEditText(1, "270");
    rig.panel.userEditText(3, "60");
    const auto sentBefore = sim.commands().size();

    QElapsedTimer clock;
    clock.start();
    qint64 completeAt = -1;
    int ticksAtComplete = -1;
    rig.link.LMDButton4Click();
    runUntil(
        [&] {
            if (completeAt < 0 && rig.panel.StatusText == " Saving Complete") {
                completeAt = clock.elapsed();
                ticksAtComplete = rig.ticks;
            }
            return !rig.timer.isActive();
        },
        8s);
    const qint64 verifiedAt = clock.elapsed();

    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)");
    EXPECT_TRUE(rig.boxes.shown.empty());
    const auto sent = commandTexts(sim);
    ASSERT_EQ(sent.size(), sentBefore + 17);
    EXPECT_EQ(sent[sentBefore + 8], "R42=F05A\\r\\n");
    EXPECT_EQ(sent[sentBefore + 9], "R5\\r\\n");
    EXPECT_EQ(sent.back(), "R42\\r\\n");
    ASSERT_GT(completeAt, 0);
    std::cout << "[ measure  ] Save Config: \" Saving Complete\" after " << completeAt
              << " ms, verified after " << verifiedAt << " ms (read-back adds "
              << verifiedAt - completeAt << " ms)\n";
    ::testing::Test::RecordProperty("verify_added_ms", static_cast<int>(verifiedAt - completeAt));
    // Eight more queries, one per tick, right behind the last answer: the
    // verdict comes with the eighth tick's answer, before a tenth tick.
    EXPECT_GT(verifiedAt - completeAt, 1300);
    EXPECT_GE(rig.ticks - ticksAtComplete, 8);
    EXPECT_LE(rig.ticks - ticksAtComplete, 9);
}

TEST(LateUnit, ReadIsOutOfStepAndSaveConfigWillNotWriteItBack)
{
    SimProgram sim({"--delay", "250"});
    Rig rig(sim.devicePath());
    rig.connectAndRead();

    EXPECT_EQ(rig.panel.StatusText,
              std::string(kReadDone) + " - not trusted: the UPS answered out of step");
    ASSERT_EQ(rig.boxes.shown.size(), 1u) << rig.panel.StatusText;
    EXPECT_TRUE(rig.boxSays(0, "out of step")) << rig.boxes.shown[0].text;

    runFor(400ms); // the late answers still on their way
    const auto sentBefore = sim.commands().size();
    rig.link.LMDButton4Click();
    runFor(400ms);
    EXPECT_EQ(sim.commands().size(), sentBefore) << "Save Config sent something";
    ASSERT_EQ(rig.boxes.shown.size(), 2u);
    EXPECT_TRUE(rig.boxSays(1, "out of step")) << rig.boxes.shown[1].text;
}

// --- Faults that used to end verified ---------------------------------------------

struct UnverifiedCase
{
    const char *name;
    QStringList simArgs;
    // The command that is answered late (as the simulator logs it), or
    // nullptr: the fault does not depend on the machine's pace.
    const char *late;
};

void PrintTo(const UnverifiedCase &c, std::ostream *os)
{
    *os << c.name;
}

class OutOfStepSave : public ::testing::TestWithParam<UnverifiedCase>
{
};

// The unit answers every command, and holds every value in the end; but a
// command was sent twice, or a line came that nobody asked for, so a command
// may have been skipped and an answer taken for another's: never verified.
TEST_P(OutOfStepSave, IsNeverVerified)
{
    SimProgram sim(GetParam().simArgs);
    Rig rig(sim.devicePath());
    rig.connectAndRead();
    ASSERT_EQ(rig.panel.StatusText, kReadDone);
    rig.panel.userEditText(3, "60");
    const auto sentBefore = sim.commands().size();

    rig.link.LMDButton4Click();
    ASSERT_TRUE(rig.waitForStop());

    const auto sent = commandTexts(sim);
    const auto late = GetParam().late;
    if (late && std::count(sent.begin() + static_cast<long>(sentBefore), sent.end(),
                           std::string(late)) == 1) {
        // The machine was so slow that the answer came before the next
        // tick: nothing was sent twice, and the save is a sound one.
        EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)");
        std::cout << "[ note     ] the late answer came within one tick\n";
        return;
    }
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (not verified)");
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_TRUE(rig.boxSays(0, "out of step")) << rig.boxes.shown[0].text;
    EXPECT_TRUE(rig.panel.unsavedEdits());
}

INSTANTIATE_TEST_SUITE_P(
    Units, OutOfStepSave,
    ::testing::Values(UnverifiedCase{"LateOpen", {"--late-for", "Xw", "300"}, "Xw\\r\\n"},
                      UnverifiedCase{"LateOutlets", {"--late-for", "R34=", "300"}, "R34=8D41\\r\\n"},
                      UnverifiedCase{"TwoLinesInOneWrite", {"--glue-line", "R31=", "OK"}, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(OutOfStepRead, TwoLinesInOneWriteAreTakenForNoRegister)
{
    // A stray "0B40" glued before R34's answer: one line, "0B408D41".
    SimProgram sim({"--glue-line", "R34", "0B40"});
    Rig rig(sim.devicePath());
    rig.connectAndRead();

    EXPECT_EQ(rig.panel.StatusText,
              std::string(kReadDone) + " - not trusted: the UPS answered out of step");
    runFor(300ms);
    const auto sentBefore = sim.commands().size();
    rig.link.LMDButton4Click();
    runFor(400ms);
    EXPECT_EQ(sim.commands().size(), sentBefore) << "Save Config sent something";
}

TEST(VerifiedSave, ReadsEachReplyBackAsTheReadReadsIt)
{
    // Two 8-bit bytes of line noise behind every reply's text: the read
    // shows "0B40\x80\xFF" as 288 V, "6\x80\xFF" as tolerance 3, and the
    // read-back must take them the same way.
    SimProgram sim({"--garble"});
    Rig rig(sim.devicePath());
    rig.connectAndRead();
    ASSERT_EQ(rig.panel.StatusText, kReadDone);
    ASSERT_EQ(rig.panel.maskEdit(1).text, "288");
    rig.panel.userEditText(3, "60"); // the delay as received is no whole number

    rig.link.LMDButton4Click();
    ASSERT_TRUE(rig.waitForStop());

    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)")
        << (rig.boxes.shown.empty() ? "" : rig.boxes.shown[0].text);
    EXPECT_EQ(sim.registers().at("TD"), "60");
}

TEST(Connect, OnAnotherPortReadsTheIdentificationFirst)
{
    SimProgram first({});
    SimProgram other({"--wrong-model"});
    PortNames names;
    names.setOverride(1, first.devicePath());
    names.setOverride(2, other.devicePath());
    PanelModel panel;
    RecordingBoxes boxes;
    LinkHost host(panel, boxes, names);
    panel.userSelectPort(0);
    host.link().LMDButton1Click();
    ASSERT_TRUE(runUntil([&] { return !host.timer().isActive(); }, 8s));
    ASSERT_EQ(panel.StatusText, kReadDone);

    panel.userSelectPort(1);
    host.link().LMDButton1Click();
    ASSERT_TRUE(runUntil([&] { return !boxes.shown.empty(); }, 8s));
    EXPECT_EQ(boxes.shown[0].text, "This program can use only with Marquent Pellix series");
    ASSERT_FALSE(other.commands().empty());
    EXPECT_EQ(other.commands().front().command.toStdString(), "V?\\r\\n");
}

TEST(Connect, AfterASaveThatTimedOutSavesTheEditsAgainWithoutReadingOverThem)
{
    SimProgram sim({});
    Rig rig(sim.devicePath());
    rig.connectAndRead();
    ASSERT_EQ(rig.panel.StatusText, kReadDone);
    rig.panel.userEditText(1, "270");

    sim.signal(SIGSTOP); // the unit stops answering mid-save
    rig.link.LMDButton4Click();
    ASSERT_TRUE(rig.waitForStop());
    ASSERT_EQ(rig.panel.StatusText, "Communication error !");
    const auto sent = sim.commands().size();
    sim.signal(SIGCONT);
    // Its answers to what went out arrive while nothing runs.
    const auto answered = [&] {
        const auto out = sim.collect();
        return sim.commands().size() > sent && out.count(QStringLiteral(" < OK")) >= 3;
    };
    ASSERT_TRUE(runUntil(answered, 8s));
    runFor(300ms);

    rig.link.LMDButton1Click(); // "No" to the question: connect, keep the edits
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].kind, "confirm");
    EXPECT_FALSE(rig.timer.isActive()) << "nothing read";
    EXPECT_EQ(rig.panel.maskEdit(1).text, "270");

    rig.link.LMDButton4Click();
    ASSERT_TRUE(rig.waitForStop());
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)")
        << (rig.boxes.shown.size() > 1 ? rig.boxes.shown[1].text : "");
    EXPECT_EQ(sim.registers().at("R5"), "0A8C");
    EXPECT_FALSE(rig.panel.unsavedEdits());
}

} // namespace
} // namespace pellix
