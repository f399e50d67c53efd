// SPDX-License-Identifier: GPL-3.0-or-later
// How far the link trusts what the UPS says: "NK" refusals in a read and in
// a save, the read-back after a save, and replies that can no longer be
// paired with their queries.

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <set>
#include <utility>

#include "checkedrig.h"
#include "core/link/upslink.h"

using namespace pellix;
using pellix::testing::FakePort;
using pellix::testing::FakeTimer;
using pellix::testing::RecordingBoxes;
using pellix::testing::Rig;

namespace {

const std::vector<std::string> kRegisterQueries{"R5", "R4", "TD", "F%", "R31", "R28", "R34", "R42"};

// --- "NK" in a read -----------------------------------------------------------

struct RefusedReadCase
{
    const char *name;
    std::set<std::string, std::less<>> refused; // queries the UPS answers "NK"
    std::vector<std::string> named;             // in the box, in this order
    const char *status;
};

void PrintTo(const RefusedReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class RefusedRead : public ::testing::TestWithParam<RefusedReadCase>
{
};

TEST_P(RefusedRead, KeepsTheRefusedControlsAndSaysSoOnce)
{
    const auto &c = GetParam();
    Rig rig;
    rig.connectAndRead();
    // The UPS now holds other values, and refuses some registers.
    auto &regs = rig.port.ups.registers().registers;
    regs["R5"] = "0A8C"; // 270 V
    regs["TD"] = "60";
    regs["R31"] = "0000"; // every option off
    rig.port.ups.faults.refused = c.refused;
    const std::string title = rig.panel.Title;

    rig.link.LMDButton3Click();
    rig.runSequence();

    const PanelModel &p = rig.panel;
    EXPECT_EQ(p.maskEdit(1).text, c.refused.count("R5") ? "288" : "270");
    EXPECT_EQ(p.maskEdit(3).text, c.refused.count("TD") ? "120" : "60");
    EXPECT_EQ(p.upDown(3).position, c.refused.count("TD") ? 120 : 60);
    EXPECT_EQ(p.comboBox(2).text, c.refused.count("R31") ? "Enable" : "Disable");
    EXPECT_EQ(rig.link.registers().Option.word, c.refused.count("R31") ? "2409" : "0000")
        << "a refused register keeps its last word, so its hidden bits stay too";
    EXPECT_EQ(p.StatusText, c.status);
    EXPECT_TRUE(rig.commandsEnabled());
    if (c.named.empty()) {
        EXPECT_TRUE(rig.boxes.shown.empty());
        return;
    }
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].kind, "error");
    std::size_t at = 0;
    for (const auto &name : c.named) {
        const auto found = rig.boxes.shown[0].text.find(name, at);
        EXPECT_NE(found, std::string::npos) << name << " in: " << rig.boxes.shown[0].text;
        at = found == std::string::npos ? at : found;
    }
    // The title still grows with every "NK", as it always has.
    EXPECT_GT(p.Title.size(), title.size());
}

INSTANTIATE_TEST_SUITE_P(
    Registers, RefusedRead,
    ::testing::Values(RefusedReadCase{"UpperLimit",
                                      {"R5"},
                                      {"Upper limit of input voltage (R5)"},
                                      " Reading data from UPS completed - the UPS refused R5"},
                      RefusedReadCase{
                          "ThreeOfThem",
                          {"R5", "TD", "R31"},
                          {"Upper limit of input voltage (R5)", "Time delay to shutdown UPS (TD)",
                           "Test and alarm options (R31)"},
                          " Reading data from UPS completed - the UPS refused R5, TD, R31"},
                      RefusedReadCase{"Nothing", {}, {}, " Reading data from UPS completed"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RefusedRead, TurnOnDelayOfAUnitWithoutOutletManagementIsNotMissed)
{
    // R34 bit 15 clear: R42 means nothing to this unit, and its "NK" loses
    // nothing the read would have shown.
    Rig rig;
    rig.port.ups.registers().registers["R34"] = "0D41";
    rig.port.ups.faults.refused = {"R42"};
    rig.connectAndRead();
    EXPECT_FALSE(rig.link.refusedInRead(8));
}

TEST(RefusedRead, AGoodAnswerLaterClearsTheRefusal)
{
    Rig rig;
    rig.connectAndRead();
    rig.port.ups.faults.refused = {"TD"};
    rig.link.LMDButton3Click();
    rig.runSequence();
    ASSERT_TRUE(rig.link.refusedInRead(3));
    rig.port.ups.faults.refused.clear();
    rig.link.LMDButton3Click();
    rig.runSequence();
    EXPECT_FALSE(rig.link.refusedInRead(3));
    EXPECT_EQ(rig.panel.StatusText, " Reading data from UPS completed");
    EXPECT_EQ(rig.boxes.shown.size(), 1u) << "only the read with the refusal said so";
}

// --- Save Config after a read it cannot trust -----------------------------

struct SaveAfterRefusalCase
{
    const char *name;
    std::set<std::string, std::less<>> refused;
    int turnOnControl; // ComboBox9's index at the save
    bool saves;
    const char *named;
};

void PrintTo(const SaveAfterRefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class SaveAfterRefusedRead : public ::testing::TestWithParam<SaveAfterRefusalCase>
{
};

TEST_P(SaveAfterRefusedRead, RefusesWhileARegisterItWouldWriteWasRefused)
{
    const auto &c = GetParam();
    Rig rig;
    rig.connectAndRead();
    rig.port.ups.faults.refused = c.refused;
    rig.link.LMDButton3Click();
    rig.runSequence();
    rig.port.ups.faults.refused.clear();
    rig.panel.userPickEntry(9, c.turnOnControl);
    rig.boxes.shown.clear();
    const std::size_t sentBefore = rig.port.writes.size();

    rig.link.LMDButton4Click();
    if (c.saves) {
        EXPECT_TRUE(rig.timer.active);
        EXPECT_TRUE(rig.boxes.shown.empty());
        return;
    }
    EXPECT_FALSE(rig.timer.active);
    EXPECT_TRUE(rig.commandsEnabled());
    EXPECT_EQ(rig.port.writes.size(), sentBefore) << "nothing may leave";
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].kind, "error");
    EXPECT_TRUE(rig.contains(0, c.named)) << rig.boxes.shown[0].text;
}

INSTANTIATE_TEST_SUITE_P(
    Registers, SaveAfterRefusedRead,
    ::testing::Values(
        SaveAfterRefusalCase{"UpperLimit", {"R5"}, 0, false, "Upper limit of input voltage (R5)"},
        SaveAfterRefusalCase{"Alarms", {"R28"}, 1, false, "Alarm enables (R28)"},
        SaveAfterRefusalCase{"TurnOnDelayWritten", {"R42"}, 0, false, "turn on delay time (R42)"},
        SaveAfterRefusalCase{"TurnOnDelayNotWritten", {"R42"}, 1, true, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// --- "NK" in a save --------------------------------------------------------------

struct RefusedSaveCase
{
    const char *name;
    std::set<std::string, std::less<>> refused;
    const char *status;
    std::vector<std::string> named;
};

void PrintTo(const RefusedSaveCase &c, std::ostream *os)
{
    *os << c.name;
}

class RefusedSave : public ::testing::TestWithParam<RefusedSaveCase>
{
};

TEST_P(RefusedSave, EndsAsFailedNamingEachRefusedCommand)
{
    const auto &c = GetParam();
    Rig rig;
    rig.connectAndRead();
    rig.port.ups.faults.refused = c.refused;
    const std::size_t sentBefore = rig.port.writes.size();

    rig.link.LMDButton4Click();
    rig.runSequence();

    EXPECT_EQ(rig.panel.StatusText, c.status);
    EXPECT_TRUE(rig.commandsEnabled());
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    for (const auto &name : c.named)
        EXPECT_TRUE(rig.contains(0, name)) << name << " in: " << rig.boxes.shown[0].text;
    // A refused save is not read back: it has already failed.
    const auto sent = rig.commandsFrom(sentBefore);
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(sent.back(), "R42=F05A");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RefusedSave,
    ::testing::Values(RefusedSaveCase{"ShutdownDelay",
                                      {"TD="},
                                      " Save failed: the UPS refused TD",
                                      {"Time delay to shutdown UPS (TD): TD=120"}},
                      RefusedSaveCase{"OpenAndLast",
                                      {"Xw", "R42="},
                                      " Save failed: the UPS refused Xw, R42",
                                      {"(V?, Xw): Xw", "turn on delay time (R42): R42=F05A"}},
                      RefusedSaveCase{
                          "Everything",
                          {"Xw", "R5=", "R4=", "TD=", "F%=", "R31=", "R28=", "R34=", "R42="},
                          " Save failed: the UPS refused Xw, R5, R4, TD, F%, R31, R28, R34, R42",
                          {"R5=0B40", "R34=8D41"}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Reading the save back ------------------------------------------------------

TEST(VerifiedSave, ReadsTheRegistersBackAndSaysSo)
{
    Rig rig;
    rig.connectAndRead();
    rig.panel.userEditText(1, "270");
    rig.panel.userEditText(3, "060"); // sent as "TD=60", compared as a number
    rig.panel.userPickEntry(5, 0);    // mute: "R28=00FF"
    const std::size_t sentBefore = rig.port.writes.size();

    rig.link.LMDButton4Click();
    for (int i = 0; i < 9; ++i) {
        rig.tick();
        if (i < 8)
            rig.answer();
    }
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete") << "shown on the ninth tick";
    EXPECT_FALSE(rig.commandsEnabled()) << "not before the read-back";
    rig.answer(); // the answer to R42=...
    rig.runSequence();

    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)");
    EXPECT_TRUE(rig.boxes.shown.empty());
    EXPECT_TRUE(rig.commandsEnabled());
    EXPECT_EQ(rig.link.step(), 1);
    const auto sent = rig.commandsFrom(sentBefore);
    ASSERT_EQ(sent.size(), 17u);
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 9, sent.end()), kRegisterQueries);
    EXPECT_EQ(rig.panel.maskEdit(1).text, "270") << "the read-back is compared, not shown";
}

TEST(VerifiedSave, TurnOnDelayIsComparedOnlyWhenItWasSent)
{
    Rig rig;
    rig.connectAndRead();
    rig.panel.userPickEntry(9, 1); // turn-on control off: no R42 command
    rig.port.ups.registers().registers["R42"] = "0000";
    rig.link.LMDButton4Click();
    rig.runSequence();
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)");
    EXPECT_TRUE(rig.boxes.shown.empty());
    EXPECT_EQ(rig.port.commands().back(), "R42") << "still read back, as a read does";
}

struct DifferenceCase
{
    const char *name;
    void (*fault)(pellix::sim::ReplyFaults &);
    const char *status;
    std::vector<std::string> listed; // each field, as sent and as read back
    std::vector<std::string> notListed;
};

void PrintTo(const DifferenceCase &c, std::ostream *os)
{
    *os << c.name;
}

class SaveNotKept : public ::testing::TestWithParam<DifferenceCase>
{
};

TEST_P(SaveNotKept, ListsEachFieldAsSentAndAsReadBack)
{
    const auto &c = GetParam();
    Rig rig;
    rig.connectAndRead();
    rig.panel.userEditText(1, "270");
    rig.panel.userEditText(3, "60");
    c.fault(rig.port.ups.faults);

    rig.link.LMDButton4Click();
    rig.runSequence();

    EXPECT_EQ(rig.panel.StatusText, c.status);
    EXPECT_TRUE(rig.commandsEnabled());
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].kind, "error");
    for (const auto &line : c.listed)
        EXPECT_TRUE(rig.contains(0, line)) << line << " in: " << rig.boxes.shown[0].text;
    for (const auto &line : c.notListed)
        EXPECT_FALSE(rig.contains(0, line)) << line << " in: " << rig.boxes.shown[0].text;
}

INSTANTIATE_TEST_SUITE_P(
    Units, SaveNotKept,
    ::testing::Values(
        DifferenceCase{"IgnoresSets",
                       [](pellix::sim::ReplyFaults &f) { f.ignoreSets = true; },
                       " Save failed: the UPS did not keep 2 values",
                       {"Upper limit of input voltage (R5): sent 0A8C, read back 0B40",
                        "Time delay to shutdown UPS (TD): sent 60, read back 120"},
                       {"(R4)", "(R31)", "(R42)"}},
        DifferenceCase{"StoresOffByOne",
                       [](pellix::sim::ReplyFaults &f) { f.storeOffBy = 1; },
                       " Save failed: the UPS did not keep 8 values",
                       {"(R5): sent 0A8C, read back 0A8D", "(TD): sent 60, read back 61",
                        "(F%): sent 6, read back 7", "(R42): sent F05A, read back F05B"},
                       {}},
        DifferenceCase{"RefusesTheReadBack",
                       [](pellix::sim::ReplyFaults &f) { f.refused = {"R4"}; },
                       " Save failed: the UPS did not keep 1 value",
                       {"Lower limit of input voltage (R4): sent 06C2, read back NK"},
                       {"(R5)"}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Replies paired with the wrong register ------------------------------

struct SlipCase
{
    const char *name;
    void (*run)(Rig &); // a Read Config that ends out of step
};

void PrintTo(const SlipCase &c, std::ostream *os)
{
    *os << c.name;
}

class OutOfStepRead : public ::testing::TestWithParam<SlipCase>
{
};

TEST_P(OutOfStepRead, SaysSoOnceAndSaveConfigWillNotWriteItBack)
{
    Rig rig;
    rig.connectAndRead();
    rig.link.LMDButton3Click();
    GetParam().run(rig);
    rig.runSequence();

    EXPECT_EQ(rig.panel.StatusText,
              " Reading data from UPS completed - not trusted: the UPS answered out of step");
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_TRUE(rig.contains(0, "out of step")) << rig.boxes.shown[0].text;
    EXPECT_TRUE(rig.link.lastReadOutOfStep());

    const std::size_t sentBefore = rig.port.writes.size();
    rig.link.LMDButton4Click();
    EXPECT_EQ(rig.port.writes.size(), sentBefore) << "nothing may leave";
    EXPECT_FALSE(rig.timer.active);
    ASSERT_EQ(rig.boxes.shown.size(), 2u);
    EXPECT_TRUE(rig.contains(1, "out of step")) << rig.boxes.shown[1].text;

    // A clean read lifts it.
    rig.link.LMDButton3Click();
    rig.runSequence();
    EXPECT_EQ(rig.panel.StatusText, " Reading data from UPS completed");
    EXPECT_EQ(rig.boxes.shown.size(), 2u);
    rig.link.LMDButton4Click();
    EXPECT_TRUE(rig.timer.active);
}

INSTANTIATE_TEST_SUITE_P(Faults, OutOfStepRead,
                         ::testing::Values(
                             // The answer to V? takes longer than a tick: V? goes out again and
                             // both answers arrive, the second one taken for R5.
                             SlipCase{"LateAnswer",
                                      [](Rig &rig) {
                                          rig.tick();
                                          rig.tick();
                                          rig.answer();
                                      }},
                             // One line more than was asked for, in the middle of the read.
                             SlipCase{"UnaskedLine",
                                      [](Rig &rig) {
                                          rig.tick();
                                          rig.answer();
                                          rig.tick();
                                          rig.answer();
                                          rig.feed("0B40\r\n");
                                      }}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(OutOfStepRead, AnAnswerJustInTimeIsNotASlip)
{
    // Each answer arrives before the next tick: one query, one line.
    Rig rig;
    rig.connectAndRead();
    rig.link.LMDButton3Click();
    rig.runSequence();
    EXPECT_FALSE(rig.link.lastReadOutOfStep());
    EXPECT_TRUE(rig.boxes.shown.empty());
}

TEST(OutOfStepSave, AnExtraLineDuringTheReadBackLeavesTheSaveUnverified)
{
    Rig rig;
    rig.connectAndRead();
    rig.link.LMDButton4Click();
    for (int i = 0; i < 12 && rig.timer.active; ++i) {
        rig.tick();
        rig.answer();
    }
    ASSERT_TRUE(rig.link.verifying());
    rig.feed("OK\r\n");
    rig.runSequence();
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (not verified)");
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_TRUE(rig.contains(0, "could not be checked")) << rig.boxes.shown[0].text;
}

TEST(OutOfStepSave, SilenceDuringTheReadBackIsACommunicationError)
{
    Rig rig;
    rig.connectAndRead();
    rig.link.LMDButton4Click();
    for (int i = 0; i < 11 && rig.timer.active; ++i) {
        rig.tick();
        rig.answer();
    }
    ASSERT_TRUE(rig.link.verifying());
    rig.port.ups.faults.silent = true;
    rig.runSequence();
    EXPECT_EQ(rig.panel.StatusText, "Communication error !");
    EXPECT_FALSE(rig.link.verifying());
    EXPECT_TRUE(rig.commandsEnabled());
}

// --- Answers that take longer than a tick --------------------------------

// The lines the UPS has answered so far, each as it would come on its own.
std::vector<std::string> answeredLines(Rig &rig)
{
    std::vector<std::string> lines;
    std::string inbox = std::exchange(rig.port.inbox, {});
    for (std::size_t end; (end = inbox.find('\n')) != std::string::npos;) {
        lines.push_back(inbox.substr(0, end + 1));
        inbox.erase(0, end + 1);
    }
    return lines;
}

TEST(SlowAnswer, IsWaitedForInsteadOfAskedAgain)
{
    // A unit (or adapter) that paces its bytes: the identification is still
    // arriving when the next tick falls due.
    Rig rig;
    rig.connect();
    rig.tick();
    const std::string identification = answeredLines(rig).at(0);
    rig.feed(identification.substr(0, 12));
    rig.tick();
    EXPECT_EQ(rig.port.writes.size(), 1u) << "V? asked again while its answer was arriving";
    rig.feed(identification.substr(12));
    rig.runSequence();

    EXPECT_EQ(rig.panel.StatusText, " Reading data from UPS completed");
    EXPECT_FALSE(rig.link.lastReadOutOfStep());
    EXPECT_TRUE(rig.boxes.shown.empty());
    EXPECT_EQ(rig.port.writes.size(), 9u) << "each query once";
}

TEST(SlowAnswer, AnAnswerThatStopsHalfWayIsAskedAgainAndTimesOut)
{
    Rig rig;
    rig.connect();
    rig.tick();
    rig.port.inbox.clear();
    rig.port.ups.faults.silent = true;
    rig.feed("PELLIX");
    rig.tick(); // the answer is arriving: wait
    EXPECT_EQ(rig.port.writes.size(), 1u);
    rig.tick(); // nothing came since: ask again
    EXPECT_EQ(rig.port.writes.size(), 2u);
    rig.tick(); // the third tick without data gives up, as ever
    EXPECT_EQ(rig.panel.StatusText, "Communication error !");
    EXPECT_FALSE(rig.timer.active);
}

TEST(OutOfStepRead, ConnectResumingTheReadKeepsTheSlip)
{
    // The unit answers after the read has timed out: its late answers to
    // V? are taken for V?, R5 and R4. Connect then reads on from TD.
    Rig rig;
    rig.connect();
    rig.tick();
    rig.tick();
    rig.tick();
    ASSERT_EQ(rig.panel.StatusText, "Communication error !");
    for (const auto &line : answeredLines(rig))
        rig.feed(line);
    ASSERT_EQ(rig.link.step(), 3);

    rig.link.LMDButton1Click();
    rig.runSequence();

    EXPECT_EQ(rig.panel.StatusText,
              " Reading data from UPS completed - not trusted: the UPS answered out of step");
    EXPECT_TRUE(rig.link.lastReadOutOfStep());
    const std::size_t sentBefore = rig.port.writes.size();
    rig.link.LMDButton4Click();
    EXPECT_EQ(rig.port.writes.size(), sentBefore) << "R5 and R4 hold an identification";
}

TEST(OutOfStepSave, SilentReadBackGivesUpOnItsThirdTickAsAReadDoes)
{
    Rig rig;
    rig.connectAndRead();
    rig.link.LMDButton4Click();
    rig.tickAndAnswer(9); // "Xw" and the eight set commands, each answered
    rig.port.ups.faults.silent = true;
    const std::size_t sentBefore = rig.port.writes.size();

    int ticks = 0;
    while (rig.timer.active && ticks < 10) {
        rig.tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 3) << "a silent read-back is given up on its third tick";
    EXPECT_EQ(rig.commandsFrom(sentBefore), std::vector<std::string>(3, "R5"));
    EXPECT_EQ(rig.panel.StatusText, "Communication error !");
}

// --- A save guarded like a read ----------------------------------------------

struct SaveSlipCase
{
    const char *name;
    // Drives the save from its first tick to the end of its set commands.
    void (*run)(Rig &);
    std::vector<std::string> unsent; // listed as never sent
};

void PrintTo(const SaveSlipCase &c, std::ostream *os)
{
    *os << c.name;
}

class OutOfStepSetCommands : public ::testing::TestWithParam<SaveSlipCase>
{
};

TEST_P(OutOfStepSetCommands, AreNeverVerifiedAndSaySoEvenWhenTheUpsHoldsEverything)
{
    Rig rig;
    rig.connectAndRead();
    rig.panel.userEditText(3, "60");
    ASSERT_TRUE(rig.panel.unsavedEdits());
    const std::size_t sentBefore = rig.port.writes.size();

    rig.link.LMDButton4Click();
    GetParam().run(rig);
    rig.runSequence();

    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (not verified)");
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_TRUE(rig.contains(0, "out of step")) << rig.boxes.shown[0].text;
    for (const auto &command : GetParam().unsent)
        EXPECT_TRUE(rig.contains(0, "never went out:\n  " + command)) << rig.boxes.shown[0].text;
    EXPECT_TRUE(rig.commandsEnabled());
    EXPECT_TRUE(rig.panel.unsavedEdits()) << "an unverified save settles nothing";
    // Every command the save went through went out once, then the read-back.
    const auto sent = rig.commandsFrom(sentBefore);
    ASSERT_GE(sent.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(sent.end() - 8, sent.end()), kRegisterQueries);
}

INSTANTIATE_TEST_SUITE_P(Faults, OutOfStepSetCommands,
                         ::testing::Values(
                             // "Xw" answered after a tick: sent again, both answers come, the
                             // second taken for R5='s. R5= is never sent.
                             SaveSlipCase{"LateAnswer",
                                          [](Rig &rig) {
                                              rig.tick();
                                              rig.tick();
                                              for (const auto &line : answeredLines(rig))
                                                  rig.feed(line);
                                          },
                                          {"R5=0B40"}},
                             // One line nobody asked for among the set commands' answers.
                             SaveSlipCase{"UnaskedLine",
                                          [](Rig &rig) {
                                              rig.tickAndAnswer(3);
                                              rig.feed("OK\r\n");
                                          },
                                          {"TD=60"}},
                             // Two answers in one batch: one line, two answers.
                             SaveSlipCase{"TwoAnswersInOneBatch",
                                          [](Rig &rig) {
                                              rig.tickAndAnswer(2);
                                              rig.feed("OK\r\nOK\r\n");
                                          },
                                          {"R4=06C2"}},
                             // An unasked line right behind the last answer.
                             SaveSlipCase{"ExtraLineAfterTheLast",
                                          [](Rig &rig) {
                                              rig.tickAndAnswer(9);
                                              rig.feed("OK\r\n");
                                          },
                                          {}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(OutOfStepSetCommands, PushedPastTheLastStepStillReadsBack)
{
    // Extra lines early in the save push its steps past R42= before its
    // last tick: it must not stall into "Communication error !" when every
    // command was answered.
    Rig rig;
    rig.connectAndRead();
    rig.link.LMDButton4Click();
    rig.tick();
    rig.answer();
    for (int i = 0; i < 8; ++i)
        rig.feed("OK\r\n");
    rig.runSequence();
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (not verified)");
    EXPECT_EQ(rig.port.commands().back(), "R42");
}

TEST(SlowAnswer, ASetCommandStillArrivingIsWaitedFor)
{
    // Bytes paced more slowly than the ticks: each command goes out once,
    // and the save is verified.
    Rig rig;
    rig.connectAndRead();
    rig.panel.userEditText(1, "270");
    const std::size_t sentBefore = rig.port.writes.size();
    rig.link.LMDButton4Click();
    for (int i = 0; i < 200 && rig.timer.active; ++i) {
        rig.tick();
        if (!rig.port.inbox.empty()) {
            rig.feed(rig.port.inbox.substr(0, 1));
            rig.port.inbox.erase(0, 1);
        }
    }
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)");
    const auto sent = rig.commandsFrom(sentBefore);
    EXPECT_EQ(sent.size(), 17u) << "each command and each query once";
}

TEST(OutOfStepRead, ALineHoldingTwoAnswersIsTakenForNoRegister)
{
    // "0B40" and R34's "8D41" arrive in one batch: one line, "0B408D41".
    Rig rig;
    rig.connectAndRead();
    rig.link.LMDButton3Click();
    rig.tickAndAnswer(7); // V? .. R28
    rig.tick();           // R34
    rig.port.inbox.insert(0, "0B40\r\n");
    rig.answer();
    rig.runSequence();

    EXPECT_EQ(rig.panel.StatusText,
              " Reading data from UPS completed - not trusted: the UPS answered out of step");
    EXPECT_EQ(rig.link.registers().Outlet.word, "8D41") << "R34 keeps what it held";
    EXPECT_TRUE(rig.panel.comboBox(10).enabled) << "outlet management still shown";
    const std::size_t sentBefore = rig.port.writes.size();
    rig.link.LMDButton4Click();
    EXPECT_EQ(rig.port.writes.size(), sentBefore) << "Save Config refuses";
}

// Replies a read shows as a value are read back as that value.
TEST(VerifiedSave, ReadsBackEachReplyAsTheReadReadsIt)
{
    Rig rig;
    auto &regs = rig.port.ups.registers().registers;
    regs["R5"] = "0B40 ";
    regs["F%"] = "6 ";
    rig.connectAndRead();
    ASSERT_EQ(rig.panel.maskEdit(1).text, "288");
    rig.panel.userEditText(3, "60");
    rig.port.ups.faults.ignoreSets = true; // R5 and F% stay with their blanks
    regs["TD"] = "60";
    rig.link.LMDButton4Click();
    rig.runSequence();
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)")
        << (rig.boxes.shown.empty() ? "" : rig.boxes.shown[0].text);
}

// --- Unsaved edits and Connect -------------------------------------------------

TEST(UnsavedEdits, OnlyAVerifiedSaveSettlesThem)
{
    Rig rig;
    rig.connectAndRead();
    rig.panel.userEditText(1, "270");
    rig.port.ups.faults.ignoreSets = true;
    rig.link.LMDButton4Click();
    rig.runSequence();
    ASSERT_EQ(rig.panel.StatusText, " Save failed: the UPS did not keep 1 value");
    EXPECT_TRUE(rig.panel.unsavedEdits());

    rig.port.ups.faults.ignoreSets = false;
    rig.link.LMDButton4Click();
    rig.runSequence();
    ASSERT_EQ(rig.panel.StatusText, " Saving Complete (verified)");
    EXPECT_FALSE(rig.panel.unsavedEdits());
}

TEST(Connect, OnAnotherPortStartsWithTheIdentification)
{
    Rig rig;
    rig.connect(1); // COM 2
    rig.runSequence();
    ASSERT_EQ(rig.panel.StatusText, " Reading data from UPS completed");
    const std::size_t afterFirst = rig.port.writes.size();

    rig.connect(1); // the same port: the registers only, as ever
    rig.runSequence();
    EXPECT_EQ(rig.commandsFrom(afterFirst).front(), "R5");

    rig.port.ups.faults.wrongModel = true;
    const std::size_t afterSecond = rig.port.writes.size();
    rig.connect(2); // COM 3: another unit
    rig.tick();
    rig.answer();
    EXPECT_EQ(rig.commandsFrom(afterSecond), std::vector<std::string>{"V?"});
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].kind, "message") << "the model test ran";
}

TEST(Connect, AsksBeforeReadingOverUnsavedEdits)
{
    // A save that timed out: the edits stay, and Connect must not read
    // over them unasked.
    Rig rig;
    rig.connectAndRead();
    rig.panel.userEditText(1, "270");
    rig.port.ups.faults.silent = true;
    rig.link.LMDButton4Click();
    rig.runSequence();
    ASSERT_EQ(rig.panel.StatusText, "Communication error !");
    ASSERT_TRUE(rig.panel.unsavedEdits());
    rig.port.ups.faults.silent = false;
    rig.boxes.shown.clear();
    const std::size_t sentBefore = rig.port.writes.size();

    // "No" on the same port: connected, nothing read, the edits kept...
    rig.connect();
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].kind, "confirm");
    EXPECT_FALSE(rig.timer.active);
    EXPECT_TRUE(rig.link.connected());
    EXPECT_TRUE(rig.commandsEnabled());
    EXPECT_EQ(rig.port.writes.size(), sentBefore);
    EXPECT_EQ(rig.panel.maskEdit(1).text, "270");
    // ...and Save Config sends them again without retyping.
    rig.link.LMDButton4Click();
    rig.runSequence();
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)");
    EXPECT_EQ(rig.port.ups.registers().registers.at("R5"), "0A8C");

    // "Yes" reads, over the edits, as asked.
    rig.panel.userEditText(1, "275");
    rig.boxes.confirmAnswer = true;
    rig.connect();
    rig.runSequence();
    EXPECT_EQ(rig.panel.StatusText, " Reading data from UPS completed");
    EXPECT_EQ(rig.panel.maskEdit(1).text, "270");
}

TEST(Connect, OnAnotherPortWithUnsavedEditsReadsOnlyWhenTheUserSaysSo)
{
    Rig rig;
    rig.connectAndRead();
    rig.panel.userEditText(1, "270");
    const std::size_t sentBefore = rig.port.writes.size();
    const int opens = rig.port.opens;

    rig.connect(1); // "No": nothing happens
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].kind, "confirm");
    EXPECT_EQ(rig.port.opens, opens);
    EXPECT_FALSE(rig.timer.active);
    EXPECT_EQ(rig.port.writes.size(), sentBefore);
    EXPECT_EQ(rig.panel.maskEdit(1).text, "270");

    rig.boxes.confirmAnswer = true;
    rig.connect(1);
    rig.runSequence();
    EXPECT_EQ(rig.commandsFrom(sentBefore).front(), "V?");
    EXPECT_EQ(rig.panel.maskEdit(1).text, "288");
}

// --- Edits made while a save runs ------------------------------------------------

// The commands are built when Save Config is pressed; an edit made while the
// save runs is not among them. The read-back judges what the UPS holds
// against what was sent, and names the edit as not yet saved.
struct EditDuringSaveCase
{
    const char *name;
    bool upsIgnoresSets;
    const char *status;
    bool verified;
};

void PrintTo(const EditDuringSaveCase &c, std::ostream *os)
{
    *os << c.name;
}

class EditDuringSave : public ::testing::TestWithParam<EditDuringSaveCase>
{
};

TEST_P(EditDuringSave, IsNotYetSavedNotAFailureToKeep)
{
    const auto &c = GetParam();
    Rig rig;
    rig.connectAndRead();
    rig.panel.userEditText(3, "60");
    rig.port.ups.faults.ignoreSets = c.upsIgnoresSets;
    rig.link.LMDButton4Click();
    rig.tickAndAnswer(2);             // "Xw", "R5=0B40"
    rig.panel.userEditText(1, "270"); // the value boxes stay editable
    rig.runSequence();

    EXPECT_EQ(rig.panel.StatusText, c.status);
    ASSERT_TRUE(rig.link.lastSaveVerdict().has_value());
    EXPECT_EQ(rig.link.lastSaveVerdict()->verified, c.verified);
    EXPECT_EQ(rig.link.lastSaveVerdict()->editsNotSaved, 1);
    EXPECT_TRUE(rig.panel.unsavedEdits()) << "the edit made during the save is still to send";
    EXPECT_EQ(rig.panel.maskEdit(1).text, "270");
    if (c.verified) {
        EXPECT_TRUE(rig.boxes.shown.empty()) << rig.boxes.shown[0].text;
    } else {
        ASSERT_EQ(rig.boxes.shown.size(), 1u);
        EXPECT_TRUE(rig.contains(0, "(TD)"));
        EXPECT_FALSE(rig.contains(0, "(R5)")) << "R5 holds what was sent";
    }

    // The next save sends it.
    rig.port.ups.faults.ignoreSets = false;
    rig.boxes.shown.clear();
    const std::size_t before = rig.port.writes.size();
    rig.link.LMDButton4Click();
    rig.runSequence();
    const auto sent = rig.commandsFrom(before);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "R5=0A8C"), sent.end());
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)");
    if (c.verified)
        EXPECT_FALSE(rig.panel.unsavedEdits());
}

INSTANTIATE_TEST_SUITE_P(
    Saves, EditDuringSave,
    ::testing::Values(EditDuringSaveCase{"UpsKeepsAll", false,
                                         " Saving Complete (verified) - 1 edit not yet saved",
                                         true},
                      EditDuringSaveCase{"UpsKeepsNone", true,
                                         " Save failed: the UPS did not keep 1 value", false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
