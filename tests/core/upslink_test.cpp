// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

#include "checkedrig.h"
#include "core/link/upslink.h"
#include "core/panel/savecheck.h"

using namespace pellix;
using pellix::testing::FakePort;
using pellix::testing::FakeTimer;
using pellix::testing::RecordingBoxes;

namespace {

const std::vector<std::string> kReadQueries{"V?",  "R5",  "R4",  "TD", "F%",
                                            "R31", "R28", "R34", "R42"};

// The shared link rig, with each step checked as a test of the sequencer
// wants it: no tick while the timer is stopped, no sequence left running,
// and the command group enabled or disabled as one.
using pellix::testing::Rig;

TEST(UpsLinkRead, FirstConnectReadsNineRegistersOnePerTick)
{
    Rig rig;
    rig.connect(2);
    EXPECT_EQ(rig.port.number, 3);
    EXPECT_TRUE(rig.link.connected());
    EXPECT_TRUE(rig.timer.active);
    EXPECT_FALSE(rig.commandsEnabled());
    EXPECT_TRUE(rig.port.writes.empty()) << "nothing leaves before the first tick";

    for (std::size_t i = 0; i < kReadQueries.size(); ++i) {
        rig.tick();
        ASSERT_EQ(rig.port.writes.size(), i + 1);
        EXPECT_EQ(rig.port.writes.back(), kReadQueries[i] + "\r\n");
        rig.answer();
    }
    EXPECT_FALSE(rig.timer.active);
    EXPECT_TRUE(rig.commandsEnabled());
    EXPECT_EQ(rig.link.step(), 1);
    EXPECT_EQ(rig.panel.StatusText, " Reading data from UPS completed");

    const PanelModel &p = rig.panel;
    EXPECT_EQ(p.maskEdit(1).text, "288");
    EXPECT_EQ(p.maskEdit(2).text, "173");
    EXPECT_EQ(p.maskEdit(3).text, "120");
    EXPECT_EQ(p.upDown(3).position, 120);
    EXPECT_EQ(p.comboBox(1).text, "3");
    EXPECT_EQ(p.comboBox(1).index, 2);
    // R31 2409: bits 13, 3 and 0 set.
    for (int n : {2, 3, 4})
        EXPECT_EQ(p.comboBox(n).text, "Enable") << n;
    // R28 1A00: not muted, bits 9, 12, 11 set.
    EXPECT_EQ(p.comboBox(5).text, "No");
    for (int n : {6, 7, 8}) {
        EXPECT_EQ(p.comboBox(n).text, "Yes") << n;
        EXPECT_TRUE(p.comboBox(n).enabled) << n;
    }
    // R34 8D41: outlet management present; bits 8, 10, 11 set; 9, 12, 13 clear.
    const char *outlets[] = {"Enable", "Disable", "Enable", "Enable", "Disable", "Disable"};
    for (int n = 9; n <= 14; ++n) {
        EXPECT_EQ(p.comboBox(n).text, outlets[n - 9]) << n;
        EXPECT_TRUE(p.comboBox(n).enabled) << n;
    }
    // R42 F05A: 90 s.
    EXPECT_EQ(p.maskEdit(4).text, "90");
    EXPECT_EQ(p.upDown(4).position, 90);
    EXPECT_TRUE(p.maskEdit(4).enabled);
    EXPECT_TRUE(rig.boxes.shown.empty());
}

TEST(UpsLinkRead, ConnectAfterCompletedReadSkipsIdentification)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    rig.port.writes.clear();

    rig.connect();
    EXPECT_EQ(rig.port.closes, 4) << "each Connect closes, and OpenPort closes again";
    rig.runSequence();
    const std::vector<std::string> registersOnly(kReadQueries.begin() + 1, kReadQueries.end());
    EXPECT_EQ(rig.port.commands(), registersOnly);
    EXPECT_EQ(rig.panel.StatusText, " Reading data from UPS completed");
}

TEST(UpsLinkRead, ReadConfigStartsAtIdentification)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    rig.port.writes.clear();

    rig.link.LMDButton3Click();
    EXPECT_EQ(rig.panel.StatusText, " Reading data from UPS");
    EXPECT_FALSE(rig.commandsEnabled());
    rig.runSequence();
    EXPECT_EQ(rig.port.commands(), kReadQueries);
}

TEST(UpsLinkRead, SilentUpsTimesOutOnThirdTick)
{
    Rig rig;
    rig.port.ups.faults.silent = true;
    rig.connect();
    rig.tick();
    rig.tick();
    EXPECT_TRUE(rig.timer.active);
    rig.tick();
    EXPECT_EQ(rig.port.commands(), (std::vector<std::string>{"V?", "V?", "V?"}));
    EXPECT_FALSE(rig.timer.active);
    EXPECT_EQ(rig.panel.StatusText, "Communication error !");
    EXPECT_TRUE(rig.commandsEnabled());
    EXPECT_FALSE(rig.link.connected());
    EXPECT_TRUE(rig.port.isOpen) << "the time-out leaves the port open";

    rig.link.LMDButton3Click();
    rig.link.LMDButton4Click();
    ASSERT_EQ(rig.boxes.shown.size(), 2u);
    EXPECT_EQ(rig.boxes.shown[0].text, "Connect to the UPS before read config!");
    EXPECT_EQ(rig.boxes.shown[1].text, "Connect to the UPS before save config!");
    EXPECT_EQ(rig.panel.StatusText, " Connect COM port first !");
    EXPECT_FALSE(rig.timer.active);
}

// A reply that arrived before the tick fell due, but whose notice has not
// run yet (the program was held up), answers the command before the tick:
// taking it after the tick would send that command again and shift every
// later reply onto the wrong register.
TEST(UpsLinkRead, ReplyWaitingWhenTheTickFallsDueIsHandledFirst)
{
    Rig rig;
    rig.connect();
    rig.tick();
    rig.port.takeInbox(); // arrived, not yet announced
    rig.tick();
    EXPECT_EQ(rig.port.commands(), (std::vector<std::string>{"V?", "R5"}));
    EXPECT_EQ(rig.link.step(), 1);
    EXPECT_EQ(rig.link.idleTicks(), 1);
    EXPECT_EQ(rig.link.registers().ModelReply, "PELLIX SIl 2000VA 230V");

    // The notice that comes later finds nothing new.
    rig.link.ComPort1TriggerAvail(0);
    EXPECT_EQ(rig.link.step(), 1);

    // When the waiting reply ends the read, the tick sends nothing.
    for (int i = 0; i < 8; ++i) {
        rig.port.takeInbox();
        rig.tick();
    }
    EXPECT_EQ(rig.port.commands(), kReadQueries);
    EXPECT_FALSE(rig.timer.active);
    EXPECT_EQ(rig.panel.StatusText, " Reading data from UPS completed");
}

TEST(UpsLinkRead, PartialDataKeepsTheReadAlive)
{
    Rig rig;
    rig.port.ups.faults.silent = true;
    rig.connect();
    rig.tick();
    rig.tick();
    rig.feed("PEL"); // not a line, but the UPS is alive
    rig.tick();
    rig.tick();
    EXPECT_TRUE(rig.timer.active);
    rig.tick();
    EXPECT_FALSE(rig.timer.active);
    EXPECT_EQ(rig.link.step(), 0);
}

TEST(UpsLinkRead, LateReplyAfterTimeoutStillCompletesRead)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    rig.link.LMDButton3Click();
    rig.tickAndAnswer(8); // V? to R34 answered; the UPS falls silent at R42
    ASSERT_EQ(rig.link.step(), 8);
    rig.port.ups.faults.silent = true;
    for (int i = 0; i < 3; ++i)
        rig.tick();
    ASSERT_EQ(rig.panel.StatusText, "Communication error !");
    rig.feed("0064\r\n");
    // R42 went out three times: the read completes, but out of step.
    EXPECT_EQ(rig.panel.StatusText,
              " Reading data from UPS completed - not trusted: the UPS answered out of step");
    EXPECT_EQ(rig.link.step(), 1);
    EXPECT_TRUE(rig.boxes.shown.empty()) << "nothing runs: the status line says it";
}

TEST(UpsLinkConnect, Refusals)
{
    Rig rig;
    rig.link.LMDButton1Click();
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].kind, "error");
    EXPECT_EQ(rig.boxes.shown[0].text, "Please select comport before connect to the UPS");
    EXPECT_EQ(rig.port.closes, 1) << "the port is closed even so";
    EXPECT_EQ(rig.port.opens, 0);
    EXPECT_FALSE(rig.timer.active);
    EXPECT_EQ(rig.link.portNumber(), 0);
}

class UpsLinkOpenFailure : public ::testing::TestWithParam<PortErrorKind>
{
};

TEST_P(UpsLinkOpenFailure, EveryKindIsAFailedConnect)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    ASSERT_TRUE(rig.link.connected());

    rig.port.openFailure = PortOpenError{GetParam(), "what the system said"};
    rig.connect(3);
    EXPECT_EQ(rig.link.portNumber(), 4);
    EXPECT_FALSE(rig.link.connected());
    EXPECT_FALSE(rig.timer.active);
    EXPECT_TRUE(rig.commandsEnabled());
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].kind, "error");
    EXPECT_EQ(rig.boxes.shown[0].text, "Cannot initialize COM port");
    EXPECT_EQ(rig.boxes.shown[0].details, "what the system said");
}

INSTANTIATE_TEST_SUITE_P(Kinds, UpsLinkOpenFailure,
                         ::testing::Values(PortErrorKind::EAlreadyOpen, PortErrorKind::EBadId,
                                           PortErrorKind::EInOutError, PortErrorKind::Unknown),
                         [](const auto &info) { return std::string(PortErrorName(info.param)); });

TEST(UpsLinkConnect, OpenPortOpensTheNumberAfterAClose)
{
    Rig rig;
    EXPECT_TRUE(rig.link.OpenPort(2));
    EXPECT_EQ(rig.port.number, 2);
    EXPECT_TRUE(rig.port.isOpen);
    const int closes = rig.port.closes;
    rig.port.openFailure = PortOpenError{PortErrorKind::EInOutError, {}};
    EXPECT_FALSE(rig.link.OpenPort(3));
    EXPECT_EQ(rig.port.closes, closes + 1) << "the open port is closed before another opens";
    EXPECT_EQ(rig.port.number, 3);
    EXPECT_FALSE(rig.port.isOpen);
}

TEST(UpsLinkConnect, SendCommandWritesOneLine)
{
    Rig rig;
    rig.port.isOpen = true;
    EXPECT_TRUE(rig.link.SendCommand("R5"));
    EXPECT_TRUE(rig.link.SendCommand(""));
    EXPECT_EQ(rig.port.writes, (std::vector<std::string>{"R5\r\n", "\r\n"}));
}

// --- Which unit Connect reads: the device, not the COM number -----------------

// The COM numbers are found again on every Connect: after the first read,
// the port scan may have put another adapter (another unit) on COM 1, or
// moved the first one to COM 2. The window holds unsaved edits of the unit
// read first; the user answers "Yes" to the question.
struct SameUnitCase
{
    const char *name;
    int comIndex;                   // the choice at the second Connect
    std::array<std::string, 2> com; // what COM 1 and COM 2 lead to by then
    bool sameUnit;                  // resumed without identification, "keep edits" offered
};

void PrintTo(const SameUnitCase &c, std::ostream *os)
{
    *os << c.name;
}

class UpsLinkSameUnit : public ::testing::TestWithParam<SameUnitCase>
{
};

TEST_P(UpsLinkSameUnit, JudgedByTheDevice)
{
    const SameUnitCase &c = GetParam();
    Rig rig;
    rig.connectAndRead(); // COM 1: /dev/fake-ups-1
    rig.panel.userEditText(1, "270");
    rig.port.devices[0] = c.com[0];
    rig.port.devices[1] = c.com[1];
    const std::size_t sentBefore = rig.port.writes.size();

    rig.boxes.confirmAnswer = true;
    rig.connect(c.comIndex);
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].text == kDiscardOnReadQuestion, !c.sameUnit)
        << rig.boxes.shown[0].text;
    rig.tick();
    EXPECT_EQ(rig.commandsFrom(sentBefore), std::vector<std::string>{c.sameUnit ? "R5" : "V?"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpsLinkSameUnit,
    ::testing::Values(
        SameUnitCase{"SameNumberSameDevice", 0, {"/dev/fake-ups-1", "/dev/fake-ups-2"}, true},
        SameUnitCase{
            "SameNumberNowAnotherDevice", 0, {"/dev/fake-ups-3", "/dev/fake-ups-1"}, false},
        SameUnitCase{
            "TheDeviceMovedToAnotherNumber", 1, {"/dev/fake-ups-3", "/dev/fake-ups-1"}, true},
        SameUnitCase{
            "AnotherNumberAnotherDevice", 1, {"/dev/fake-ups-1", "/dev/fake-ups-2"}, false}),
    [](const auto &info) { return std::string(info.param.name); });

// "No" to reading another unit leaves everything as it was: the edits are
// never offered for a save to a unit they were not read from.
TEST(UpsLinkSameUnit, NoToAnotherDeviceBehindTheNumberConnectsNothing)
{
    Rig rig;
    rig.connectAndRead();
    rig.panel.userEditText(1, "270");
    rig.port.devices[0] = "/dev/fake-ups-3";
    const int opens = rig.port.opens;

    rig.connect(); // "No"
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].text, kDiscardOnReadQuestion);
    EXPECT_EQ(rig.port.opens, opens);
    EXPECT_NE(rig.panel.StatusText, " Connected - not read: the window keeps its edits");
    EXPECT_EQ(rig.panel.maskEdit(1).text, "270");
}

// The question runs a nested event loop, and the ports may be found again
// meanwhile: the device opened is judged again after the open. "No, keep
// the edits" was meant for the unit they came from.
TEST(UpsLinkSameUnit, DeviceChangedWhileTheQuestionWasOpen)
{
    for (const bool readOverEdits : {false, true}) {
        SCOPED_TRACE(readOverEdits ? "Yes, read" : "No, keep the edits");
        Rig rig;
        rig.connectAndRead();
        rig.panel.userEditText(1, "270");
        const std::size_t sentBefore = rig.port.writes.size();
        rig.boxes.confirmAnswer = readOverEdits;
        rig.boxes.whileOpen = [&rig] { rig.port.devices[0] = "/dev/fake-ups-3"; };

        rig.connect();
        if (readOverEdits) {
            ASSERT_EQ(rig.boxes.shown.size(), 1u);
            rig.tick();
            EXPECT_EQ(rig.commandsFrom(sentBefore), std::vector<std::string>{"V?"});
            continue;
        }
        // Asked again, as for another unit; "No" leaves it unconnected.
        ASSERT_EQ(rig.boxes.shown.size(), 2u);
        EXPECT_EQ(rig.boxes.shown[1].text, kDiscardOnReadQuestion);
        EXPECT_FALSE(rig.link.connected());
        EXPECT_FALSE(rig.port.isOpen);
        EXPECT_FALSE(rig.timer.active);
        EXPECT_EQ(rig.port.writes.size(), sentBefore);
        EXPECT_EQ(rig.panel.maskEdit(1).text, "270");
    }
}

// --- Data-available events ------------------------------------------------

TEST(UpsLinkAssemblyBounds, CountZeroOnlyClearsIdleTicks)
{
    Rig rig;
    rig.port.ups.faults.silent = true;
    rig.connect();
    rig.tick();
    rig.tick();
    ASSERT_EQ(rig.link.idleTicks(), 2);
    rig.link.ComPort1TriggerAvail(0);
    EXPECT_EQ(rig.link.idleTicks(), 0);
    EXPECT_EQ(rig.link.step(), 0);
}

TEST(UpsLinkAssemblyBounds, DataDuringModalBoxStartsTheNextLine)
{
    Rig rig;
    rig.connect();
    rig.port.ups.faults.wrongModel = true;
    rig.tick();
    // While the model message is open, the next reply arrives in pieces.
    rig.boxes.whileOpen = [&] { rig.feed("0B4"); };
    rig.answer();
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    rig.feed("0\r\n");
    EXPECT_EQ(rig.link.registers().UpperLimitReply, "0B40");
}

// A device that keeps sending while the model message is open: every line
// is handled inside the box, but a second wrong identification must not
// open a box inside the box (a stream of them would stack boxes without
// end).
TEST(UpsLinkAssemblyBounds, WrongIdentificationInsideTheModelMessageOpensNoSecondBox)
{
    Rig rig;
    rig.connect();
    rig.port.ups.faults.wrongModel = true;
    rig.tick();
    int linesInside = 0;
    rig.boxes.whileOpen = [&] {
        for (int i = 0; i < 3; ++i, ++linesInside)
            rig.feed("PELLIX SIX 2000VA 230V\r\n");
    };
    rig.answer();
    EXPECT_EQ(linesInside, 3);
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].text, "This program can use only with Marquent Pellix series");
    EXPECT_FALSE(rig.timer.active);

    // Once it is closed, the next wrong identification shows it again.
    rig.link.LMDButton3Click(); // back to step 0
    rig.feed("PELLIX SIX 2000VA 230V\r\n");
    EXPECT_EQ(rig.boxes.shown.size(), 2u);
}

struct TitleCase
{
    const char *name;
    std::string reply;
    bool appends;
};

class UpsLinkNkTitle : public ::testing::TestWithParam<TitleCase>
{
};

TEST_P(UpsLinkNkTitle, OnlyExactNkAppendsTheStep)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    rig.link.LMDButton4Click();
    rig.tickAndAnswer(3); // Xw, R5 and R4 answered: save mode at step 3
    ASSERT_FALSE(rig.link.readMode());
    ASSERT_EQ(rig.link.step(), 3);
    rig.feed(GetParam().reply + "\r\n");
    EXPECT_EQ(rig.link.step(), 4) << "every line moves the save on";
    EXPECT_EQ(rig.panel.Title, std::string(kMainTitle) + (GetParam().appends ? "4" : ""));
}

INSTANTIATE_TEST_SUITE_P(Replies, UpsLinkNkTitle,
                         ::testing::Values(TitleCase{"NK", "NK", true},
                                           TitleCase{"FilteredNK", "!N*K@", true},
                                           TitleCase{"LowerCase", "nk", false},
                                           TitleCase{"TrailingBlank", "NK ", false},
                                           TitleCase{"Longer", "NKX", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UpsLinkNkTitleAccumulates, SecondNkAppendsBehindTheFirst)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    rig.port.ups.faults.answerNK = true;
    rig.link.LMDButton4Click();
    rig.runSequence();
    // Every reply of the save is "NK"; each appends the step it moved to.
    EXPECT_EQ(rig.panel.Title, std::string(kMainTitle) + "123456789");
}

// --- The model check ------------------------------------------------------

struct ModelCase
{
    const char *name;
    std::string reply;
    bool passes;
};

class UpsLinkModelTest : public ::testing::TestWithParam<ModelCase>
{
};

TEST_P(UpsLinkModelTest, TenthCharacterMustBeLowerL)
{
    Rig rig;
    rig.connect();
    rig.tick();
    bool timerStoppedBeforeBox = false;
    rig.boxes.whileOpen = [&] { timerStoppedBeforeBox = !rig.timer.active; };
    rig.port.inbox.clear();
    rig.feed(GetParam().reply + "\r\n");
    EXPECT_EQ(rig.link.registers().ModelReply, GetParam().reply);
    EXPECT_EQ(rig.link.step(), 1);
    if (GetParam().passes) {
        EXPECT_TRUE(rig.boxes.shown.empty());
        EXPECT_TRUE(rig.timer.active);
        return;
    }
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].kind, "message");
    EXPECT_EQ(rig.boxes.shown[0].text, "This program can use only with Marquent Pellix series");
    EXPECT_TRUE(timerStoppedBeforeBox);
    // Halted: timer stopped, command group still disabled.
    EXPECT_FALSE(rig.timer.active);
    EXPECT_FALSE(rig.commandsEnabled());
}

INSTANTIATE_TEST_SUITE_P(Replies, UpsLinkModelTest,
                         ::testing::Values(ModelCase{"Passes", "PELLIX SIl 2000", true},
                                           ModelCase{"UpperCaseL", "PELLIX SIL 2000", false},
                                           ModelCase{"NineCharacters", "PELLIX SI", false},
                                           ModelCase{"TenExactly", "PELLIX SIl", true},
                                           ModelCase{"Empty", "", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UpsLinkDecodeBits, ReadCompletionAppliesOutletRule)
{
    Rig rig;
    rig.port.ups.registers().registers["R34"] = "8000"; // present, turn-on control disabled
    rig.connect();
    rig.runSequence();
    EXPECT_TRUE(rig.panel.comboBox(9).enabled);
    EXPECT_EQ(rig.panel.comboBox(9).text, "Disable");
    EXPECT_FALSE(rig.panel.maskEdit(4).enabled);
    EXPECT_FALSE(rig.panel.upDown(4).enabled);
    for (int n = 10; n <= 14; ++n)
        EXPECT_FALSE(rig.panel.comboBox(n).enabled) << n;
}

// --- Saving ---------------------------------------------------------------

TEST(UpsLinkSave, SavesWhatWasReadByteForByte)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    const auto before = rig.port.ups.registers().registers;
    rig.port.writes.clear();

    rig.link.LMDButton4Click();
    EXPECT_FALSE(rig.commandsEnabled());
    EXPECT_EQ(rig.panel.StatusText, " Reading data from UPS completed") << "unchanged until step 1";
    rig.tick();
    rig.answer();
    rig.tick();
    EXPECT_EQ(rig.panel.StatusText, " Saving configuration");
    for (int i = 0; i < 7; ++i) {
        rig.answer();
        rig.tick();
    }

    EXPECT_EQ(
        rig.port.writes,
        (std::vector<std::string>{"Xw\r\n", "R5=0B40\r\n", "R4=06C2\r\n", "TD=120\r\n", "F%=6\r\n",
                                  "R31=2409\r\n", "R28=1A00\r\n", "R34=8D41\r\n", "R42=F05A\r\n"}));
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete");
    EXPECT_EQ(rig.link.step(), 8) << "the save's commands end on the step-8 tick";
    EXPECT_EQ(rig.port.ups.registers().registers, before);

    rig.answer(); // the reply to R42 moves Step past the table; the read-back follows
    EXPECT_EQ(rig.link.step(), 9);
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete");
    rig.runSequence();
    EXPECT_EQ(rig.link.step(), 1);
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)");
    EXPECT_TRUE(rig.commandsEnabled());
}

TEST(UpsLinkSave, EditedValuesReachTheUps)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    rig.panel.userEditText(1, "276");
    rig.panel.userEditText(3, "060");
    rig.panel.userPickEntry(1, 9);  // tolerance 10
    rig.panel.userPickEntry(3, 1);  // main fail alarm delay: Disable (bit 3)
    rig.panel.userPickEntry(5, 0);  // mute all alarms
    rig.panel.userPickEntry(13, 0); // shutdown on battery overload (bit 12)
    rig.panel.userEditText(4, "300");

    rig.link.LMDButton4Click();
    rig.runSequence();
    const auto &regs = rig.port.ups.registers().registers;
    EXPECT_EQ(regs.at("R5"), "0AC8");
    EXPECT_EQ(regs.at("TD"), "60");
    EXPECT_EQ(regs.at("F%"), "20");
    EXPECT_EQ(regs.at("R31"), "2401");
    EXPECT_EQ(regs.at("R28"), "00FF");
    EXPECT_EQ(regs.at("R34"), "9D41");
    EXPECT_EQ(regs.at("R42"), "F12C");
}

TEST(UpsLinkSave, WithoutTurnOnControlEndsOnNinthTickWithoutR42)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    rig.panel.userPickEntry(9, 1);
    rig.port.writes.clear();
    rig.link.LMDButton4Click();
    for (int i = 0; i < 9; ++i) {
        rig.tick();
        rig.answer();
    }
    EXPECT_EQ(rig.port.writes.size(), 9u) << "eight set commands, then the read-back's R5";
    EXPECT_EQ(rig.port.writes[7], "R34=8C41\r\n");
    EXPECT_EQ(rig.port.writes[8], "R5\r\n");
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete");
    rig.runSequence();
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)");
}

TEST(UpsLinkSave, ReadAfterSaveEndedAtStep8ReadsR42)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    rig.link.LMDButton4Click();
    for (int i = 0; i < 9; ++i) {
        rig.tick();
        if (i < 8)
            rig.answer();
    }
    ASSERT_EQ(rig.link.step(), 8);
    rig.port.inbox.clear();
    rig.port.writes.clear();
    rig.connect();
    rig.runSequence();
    EXPECT_EQ(rig.port.commands(), std::vector<std::string>{"R42"});
    EXPECT_EQ(rig.panel.StatusText, " Reading data from UPS completed");
}

// The read time-out is three silent ticks, whatever ended before it: a save
// whose last answer never comes waits for it no longer than that, and the
// next read gets its own three ticks.
TEST(UpsLinkRead, AfterSaveWithUnansweredLastTickSilenceTimesOutOnThirdTick)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    rig.link.LMDButton4Click();
    for (int i = 0; i < 9; ++i) {
        rig.tick();
        if (i < 8)
            rig.answer();
    }
    ASSERT_EQ(rig.panel.StatusText, " Saving Complete");
    rig.port.inbox.clear(); // the answer to R42 never comes
    rig.port.ups.faults.silent = true;
    rig.tick();
    EXPECT_TRUE(rig.timer.active);
    rig.tick();
    EXPECT_FALSE(rig.timer.active);
    EXPECT_EQ(rig.panel.StatusText, "Communication error !");
    EXPECT_TRUE(rig.commandsEnabled());
    rig.port.writes.clear();

    rig.connect();
    rig.tick();
    rig.tick();
    EXPECT_TRUE(rig.timer.active) << "gave up after two silent ticks";
    rig.tick();
    EXPECT_EQ(rig.port.commands(), std::vector<std::string>(3, "R42"));
    EXPECT_FALSE(rig.timer.active);
    EXPECT_EQ(rig.panel.StatusText, "Communication error !");
    EXPECT_FALSE(rig.link.connected());
}

TEST(UpsLinkRefusals, NotConnected)
{
    Rig rig;
    ASSERT_FALSE(rig.link.readMode()) << "a new link starts in save mode";
    rig.link.LMDButton4Click();
    EXPECT_FALSE(rig.link.readMode()) << "Save leaves the mode alone";
    rig.link.LMDButton3Click();
    EXPECT_TRUE(rig.link.readMode()) << "Read sets read mode before it refuses";
    // Load default from factory, from save mode again: a new link.
    Rig other;
    const auto panelBefore = other.panel.maskEdit(1).text;
    other.link.LMDButton5Click(230);
    EXPECT_TRUE(other.link.readMode());
    EXPECT_EQ(other.panel.maskEdit(1).text, panelBefore);
    ASSERT_EQ(rig.boxes.shown.size(), 2u);
    EXPECT_EQ(rig.boxes.shown[0].text, "Connect to the UPS before save config!");
    EXPECT_EQ(rig.boxes.shown[1].text, "Connect to the UPS before read config!");
    ASSERT_EQ(other.boxes.shown.size(), 1u);
    EXPECT_EQ(other.boxes.shown[0].text, "Connect to the UPS before read config!");
    for (const Rig *r : {&rig, &other}) {
        EXPECT_EQ(r->panel.StatusText, " Connect COM port first !");
        EXPECT_FALSE(r->timer.active);
        EXPECT_TRUE(r->port.writes.empty());
    }
}

TEST(UpsLinkFactoryDefaults, LoadsWithoutSending)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    rig.port.writes.clear();
    rig.link.LMDButton5Click(230);
    EXPECT_EQ(rig.panel.maskEdit(1).text, "288");
    EXPECT_EQ(rig.panel.maskEdit(2).text, "173");
    EXPECT_EQ(rig.panel.maskEdit(3).text, "2");
    EXPECT_TRUE(rig.port.writes.empty());
    EXPECT_TRUE(rig.link.readMode());
}

// --- Faults the link must survive ------------------------------------------

TEST(UpsLinkFaults, SaveRefusesValuesThatAreNotWholeNumbers)
{
    // Sending nothing at a step would leave the save waiting forever for a
    // reply, every button disabled.
    Rig rig;
    rig.connect();
    rig.runSequence();
    rig.panel.userEditText(2, "17O");
    rig.port.writes.clear();
    rig.link.LMDButton4Click();
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].kind, "error");
    EXPECT_NE(rig.boxes.shown[0].text.find("Lower limit of input voltage"), std::string::npos);
    EXPECT_FALSE(rig.timer.active);
    EXPECT_TRUE(rig.commandsEnabled());
    EXPECT_TRUE(rig.port.writes.empty());
}

TEST(UpsLinkFaults, SilentUpsEndsASave)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    rig.port.ups.faults.silent = true;
    rig.port.writes.clear();
    rig.link.LMDButton4Click();
    for (int i = 0; i < 3; ++i)
        rig.tick();
    EXPECT_EQ(rig.port.commands(), (std::vector<std::string>{"Xw", "Xw", "Xw"}));
    EXPECT_FALSE(rig.timer.active);
    EXPECT_EQ(rig.panel.StatusText, "Communication error !");
    EXPECT_TRUE(rig.commandsEnabled());
    EXPECT_FALSE(rig.link.connected());
}

TEST(UpsLinkFaults, ValueEditedToGarbageMidSaveTimesOut)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    rig.link.LMDButton4Click();
    rig.tick();
    rig.answer();
    rig.panel.userEditText(1, "abc"); // value boxes stay editable during a save
    for (int i = 0; i < 3; ++i)
        rig.tick();
    EXPECT_FALSE(rig.timer.active);
    EXPECT_EQ(rig.panel.StatusText, "Communication error !");
    EXPECT_TRUE(rig.commandsEnabled());
}

TEST(UpsLinkFaults, RefusedWriteEndsTheSequenceOnce)
{
    Rig rig;
    rig.connect();
    rig.tick();
    rig.answer();
    rig.port.writeFailure = "device gone";
    rig.tick();
    EXPECT_FALSE(rig.timer.active);
    EXPECT_TRUE(rig.commandsEnabled());
    EXPECT_FALSE(rig.link.connected());
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].text, "device gone");
    EXPECT_EQ(rig.panel.StatusText, "Communication error !");
}

TEST(UpsLinkFaults, RefusedWriteInsideItsOwnBoxDoesNotPileUp)
{
    // The box runs a nested event loop; a tick that still came would fail
    // again and open a second box.
    Rig rig;
    rig.connect();
    rig.runSequence();
    rig.link.LMDButton4Click();
    rig.port.writeFailure = "no room";
    rig.boxes.whileOpen = [&] {
        if (rig.timer.active)
            rig.link.Timer1Timer();
    };
    rig.tick();
    EXPECT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_FALSE(rig.timer.active);
}

TEST(UpsLinkFaults, ConnectAfterSaveThatGotItsLastReplyReadsAgain)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    rig.link.LMDButton4Click();
    rig.runSequence(); // the save, then its read-back
    ASSERT_EQ(rig.link.step(), 1);
    rig.port.writes.clear();
    rig.connect();
    rig.runSequence();
    EXPECT_EQ(rig.port.commands().size(), 8u);
    EXPECT_EQ(rig.port.commands().front(), "R5");
    EXPECT_EQ(rig.panel.StatusText, " Reading data from UPS completed");
    EXPECT_TRUE(rig.link.connected());
}

TEST(UpsLinkFaults, LostPortMidReadEndsOnce)
{
    Rig rig;
    rig.connect();
    rig.tick();
    rig.answer();
    rig.port.isOpen = false; // the adapter closed it
    rig.link.ComPort1Lost("device removed");
    EXPECT_FALSE(rig.timer.active);
    EXPECT_TRUE(rig.commandsEnabled());
    EXPECT_FALSE(rig.link.connected());
    EXPECT_EQ(rig.panel.StatusText, "Communication error !");
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].details, "device removed");
}

// The serial adapter finds the device gone while it writes: it closes the
// port and its lost notice runs before the write is refused. One box, in a
// read, a save and the save's read-back alike.
struct LostOnWriteCase
{
    const char *name;
    int ticksBefore; // answered ticks after the sequence starts
    bool save;
};

void PrintTo(const LostOnWriteCase &c, std::ostream *os)
{
    *os << c.name;
}

class LostOnWrite : public ::testing::TestWithParam<LostOnWriteCase>
{
};

TEST_P(LostOnWrite, IsReportedOnce)
{
    const auto &c = GetParam();
    Rig rig;
    rig.connect();
    if (c.save) {
        rig.runSequence();
        rig.link.LMDButton4Click();
    }
    rig.tickAndAnswer(c.ticksBefore);
    rig.port.loseOnWrite = [&] { rig.link.ComPort1Lost("/dev/pts/9: the device went away"); };
    rig.boxes.whileOpen = [&] {
        if (rig.timer.active)
            rig.link.Timer1Timer();
    };
    rig.tick();
    EXPECT_FALSE(rig.timer.active);
    EXPECT_FALSE(rig.link.connected());
    EXPECT_TRUE(rig.commandsEnabled());
    EXPECT_EQ(rig.panel.StatusText, "Communication error !");
    ASSERT_EQ(rig.boxes.shown.size(), 1u) << rig.boxes.shown.back().text;
    EXPECT_EQ(rig.boxes.shown[0].text, "The connection to the UPS was lost");
    EXPECT_EQ(rig.boxes.shown[0].details, "/dev/pts/9: the device went away");

    // A new Connect opens the port afresh: a refused write is told again.
    rig.connect();
    rig.port.writeFailure = "no room";
    rig.tick();
    ASSERT_EQ(rig.boxes.shown.size(), 2u);
    EXPECT_EQ(rig.boxes.shown[1].text, "no room");
}

INSTANTIATE_TEST_SUITE_P(Paths, LostOnWrite,
                         ::testing::Values(LostOnWriteCase{"ReadQuery", 2, false},
                                           LostOnWriteCase{"SetCommand", 3, true},
                                           LostOnWriteCase{"ReadBackQuery", 11, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The question before a read or a save runs a nested event loop, and the
// device may go away while it is open. "Yes" must then start nothing: a
// sequence on the closed port would tick with nowhere to send.
struct LostInQuestionCase
{
    const char *name;
    void (*edit)(Rig &); // what makes the click ask first
    void (*click)(Rig &);
    const char *refusal;
};

void PrintTo(const LostInQuestionCase &c, std::ostream *os)
{
    *os << c.name;
}

class UpsLinkLostInQuestion : public ::testing::TestWithParam<LostInQuestionCase>
{
};

TEST_P(UpsLinkLostInQuestion, YesStartsNothingOnTheClosedPort)
{
    Rig rig;
    rig.connectAndRead();
    GetParam().edit(rig);
    rig.boxes.confirmAnswer = true;
    rig.boxes.whileOpen = [&] {
        rig.port.isOpen = false; // the adapter closed it
        rig.link.ComPort1Lost("device removed");
    };
    const std::size_t sentBefore = rig.port.writes.size();
    GetParam().click(rig);

    EXPECT_FALSE(rig.timer.active);
    EXPECT_TRUE(rig.commandsEnabled());
    EXPECT_FALSE(rig.link.connected());
    EXPECT_EQ(rig.port.writes.size(), sentBefore);
    EXPECT_EQ(rig.panel.StatusText, " Connect COM port first !");
    ASSERT_EQ(rig.boxes.shown.size(), 3u);
    EXPECT_EQ(rig.boxes.shown[0].kind, "confirm");
    EXPECT_EQ(rig.boxes.shown[1].details, "device removed");
    EXPECT_EQ(rig.boxes.shown[2].text, GetParam().refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, UpsLinkLostInQuestion,
    ::testing::Values(LostInQuestionCase{"ReadOverUnsavedEdits",
                                         [](Rig &rig) { rig.panel.userEditText(4, "300"); },
                                         [](Rig &rig) { rig.link.LMDButton3Click(); },
                                         "Connect to the UPS before read config!"},
                      LostInQuestionCase{"SaveOutOfRange",
                                         [](Rig &rig) { rig.panel.userEditText(1, "400"); },
                                         [](Rig &rig) { rig.link.LMDButton4Click(230); },
                                         "Connect to the UPS before save config!"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UpsLinkFaults, ExceptionInHandlerGoesToDefaultDisplay)
{
    struct ThrowingTimer : FakeTimer
    {
        void start() override { throw std::runtime_error("no timer available"); }
    };
    PanelModel panel;
    FakePort port;
    ThrowingTimer timer;
    RecordingBoxes boxes;
    UpsLink link{panel, port, timer, boxes};
    panel.userSelectPort(0);
    link.LMDButton1Click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "default");
    EXPECT_EQ(boxes.shown[0].text, "no timer available");
}

TEST(UpsLinkShutdown, StopsTimerAndClosesPort)
{
    Rig rig;
    rig.connect();
    rig.tick();
    rig.link.shutdown();
    EXPECT_FALSE(rig.timer.active);
    EXPECT_FALSE(rig.port.isOpen);
}

// --- How a press ended, as data ----------------------------------------------

std::optional<Ending> endingOf(const std::optional<Outcome> &outcome)
{
    return outcome ? std::optional(outcome->ending) : std::nullopt;
}

// The last outcome is cleared as a press starts and set as it ends; the
// status line's outcome changes only when the line does, so the window's
// advice stays beside the line it explains.
TEST(UpsLinkOutcome, FollowsEachPressAndTheStatusLineFollowsItsWords)
{
    Rig rig;
    rig.connect();
    EXPECT_EQ(endingOf(rig.link.lastOutcome()), std::nullopt) << "the read runs";
    rig.runSequence();
    EXPECT_EQ(endingOf(rig.link.lastOutcome()), Ending::ReadDone);
    EXPECT_EQ(endingOf(rig.link.statusOutcome()), Ending::ReadDone);

    rig.port.ups.faults.silent = true;
    rig.link.LMDButton3Click();
    EXPECT_EQ(endingOf(rig.link.lastOutcome()), std::nullopt);
    EXPECT_EQ(endingOf(rig.link.statusOutcome()), std::nullopt)
        << "the line says the read is under way";
    rig.runSequence();
    EXPECT_EQ(endingOf(rig.link.lastOutcome()), Ending::CommunicationError);
    EXPECT_EQ(endingOf(rig.link.statusOutcome()), Ending::CommunicationError);

    // Connect reads without touching the line: it still tells the error.
    rig.port.ups.faults.silent = false;
    rig.connect();
    EXPECT_EQ(endingOf(rig.link.lastOutcome()), std::nullopt);
    EXPECT_EQ(endingOf(rig.link.statusOutcome()), Ending::CommunicationError);
    EXPECT_EQ(rig.panel.StatusText, "Communication error !");
    rig.runSequence();
    EXPECT_EQ(endingOf(rig.link.statusOutcome()), Ending::ReadDone);

    rig.link.LMDButton4Click();
    rig.runSequence();
    EXPECT_EQ(endingOf(rig.link.lastOutcome()), Ending::SaveVerified);
    ASSERT_TRUE(rig.link.lastSaveVerdict());
    EXPECT_TRUE(rig.link.lastSaveVerdict()->verified);

    // A box that leaves the line alone leaves the line's outcome alone.
    rig.link.ComPort1Lost("unplugged");
    EXPECT_EQ(endingOf(rig.link.lastOutcome()), Ending::PortLost);
    EXPECT_FALSE(rig.link.lastOutcome()->sequenceStopped);
    EXPECT_EQ(rig.link.lastOutcome()->portMessage, "unplugged");
    EXPECT_EQ(endingOf(rig.link.statusOutcome()), Ending::SaveVerified);
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)");

    rig.link.LMDButton5Click(230);
    EXPECT_EQ(endingOf(rig.link.lastOutcome()), Ending::NotConnectedForRead);
    EXPECT_EQ(endingOf(rig.link.statusOutcome()), Ending::NotConnectedForRead);
}

// Every way a running sequence can stop leaves an outcome that says how,
// with what the words need.
TEST(UpsLinkOutcome, ASequenceStoppedFromOutsideSaysHow)
{
    {
        Rig rig;
        rig.connect();
        rig.tick();
        rig.port.loseOnWrite = [&] { rig.link.ComPort1Lost("gone"); };
        rig.answer();
        rig.tick();
        ASSERT_EQ(endingOf(rig.link.lastOutcome()), Ending::PortLost);
        EXPECT_TRUE(rig.link.lastOutcome()->sequenceStopped);
        EXPECT_EQ(rig.link.lastOutcome()->portMessage, "gone");
        EXPECT_EQ(endingOf(rig.link.statusOutcome()), Ending::PortLost);
        EXPECT_EQ(rig.boxes.shown.size(), 1u) << "one report for the lost device";
    }
    {
        Rig rig;
        rig.connect();
        rig.tick();
        rig.port.writeFailure = "No room to send";
        rig.answer();
        rig.tick();
        ASSERT_EQ(endingOf(rig.link.lastOutcome()), Ending::CommunicationError);
        EXPECT_EQ(rig.link.lastOutcome()->writeRefusal, "No room to send");
    }
    {
        Rig rig;
        rig.connect();
        rig.tick();
        rig.link.shutdown();
        EXPECT_EQ(endingOf(rig.link.lastOutcome()), Ending::Stopped);
    }
}

} // namespace
