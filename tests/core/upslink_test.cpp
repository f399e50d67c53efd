#include <gtest/gtest.h>

#include "fakes.h"
#include "link/upslink.h"

using namespace pellix;
using pellix::testing::FakePort;
using pellix::testing::FakeTimer;
using pellix::testing::RecordingBoxes;

namespace {

const std::vector<std::string> kReadQueries{"V?",  "R5",  "R4",  "TD", "F%",
                                            "R31", "R28", "R34", "R42"};

// A main window without the window: the panel, the link and its three fakes.
// tick() fires the timer once; answer() hands over what the UPS said.
struct Rig
{
    PanelModel panel;
    FakePort port;
    FakeTimer timer;
    RecordingBoxes boxes;
    UpsLink link{panel, port, timer, boxes};

    void tick()
    {
        ASSERT_TRUE(timer.active) << "tick while the timer is stopped";
        link.Timer1Timer();
    }
    void feed(std::string_view bytes) { link.ComPort1TriggerAvail(port.queue(bytes)); }
    void answer()
    {
        if (!port.inbox.empty())
            link.ComPort1TriggerAvail(port.takeInbox());
    }
    // Ticks and answers until the timer stops (bounded).
    void runSequence(int maxTicks = 20)
    {
        for (int i = 0; i < maxTicks && timer.active; ++i) {
            tick();
            answer();
        }
        ASSERT_FALSE(timer.active) << "sequence did not end";
    }
    void connect(int comIndex = 0)
    {
        panel.userSelectPort(comIndex);
        link.LMDButton1Click();
    }
    bool commandsEnabled() const
    {
        for (int n = 1; n <= 7; ++n)
            if (panel.lmdButton(n).enabled != panel.RadioGroup1.enabled)
                ADD_FAILURE() << "command group split at LMDButton" << n;
        return panel.RadioGroup1.enabled;
    }
};

TEST(UpsLinkRead, FirstConnectReadsNineRegistersOnePerTick)
{
    Rig rig;
    rig.connect(2);
    EXPECT_EQ(rig.port.number, 3);
    EXPECT_TRUE(rig.link.Connected);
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
    EXPECT_EQ(rig.link.Step, 1);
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
    EXPECT_FALSE(rig.link.Connected);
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
    EXPECT_EQ(rig.link.Step, 1);
    EXPECT_EQ(rig.link.IdleTicks, 1);
    EXPECT_EQ(rig.link.ModelReply, "PELLIX SIl 2000VA 230V");

    // The notice that comes later finds nothing new.
    rig.link.ComPort1TriggerAvail(0);
    EXPECT_EQ(rig.link.Step, 1);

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
    EXPECT_EQ(rig.link.Step, 0);
}

TEST(UpsLinkRead, LateReplyAfterTimeoutStillCompletesRead)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    rig.port.ups.faults.silent = true;
    rig.link.LMDButton3Click();
    for (int i = 0; i < 3; ++i)
        rig.tick();
    ASSERT_EQ(rig.panel.StatusText, "Communication error !");
    rig.link.Step = 8;
    rig.feed("0064\r\n");
    EXPECT_EQ(rig.panel.StatusText, " Reading data from UPS completed");
    EXPECT_EQ(rig.link.Step, 1);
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
    EXPECT_EQ(rig.link.PortNumber, 0);
}

class UpsLinkOpenFailure : public ::testing::TestWithParam<PortErrorKind>
{
};

TEST_P(UpsLinkOpenFailure, EveryKindIsAFailedConnect)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    ASSERT_TRUE(rig.link.Connected);

    rig.port.openFailure = PortOpenError{GetParam(), "what the system said"};
    rig.connect(3);
    EXPECT_EQ(rig.link.PortNumber, 4);
    EXPECT_FALSE(rig.link.Connected);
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

TEST(UpsLinkConnect, OpenPortNamesTheErrorKind)
{
    Rig rig;
    std::string name = "stale";
    EXPECT_TRUE(rig.link.OpenPort(2, name));
    EXPECT_EQ(name, "");
    rig.port.openFailure = PortOpenError{PortErrorKind::ENoHandles, {}};
    EXPECT_FALSE(rig.link.OpenPort(2, name));
    EXPECT_EQ(name, "EHandles");
}

TEST(UpsLinkConnect, SendCommandWritesOneLine)
{
    Rig rig;
    rig.port.isOpen = true;
    EXPECT_TRUE(rig.link.SendCommand("R5"));
    EXPECT_TRUE(rig.link.SendCommand(""));
    EXPECT_EQ(rig.port.writes, (std::vector<std::string>{"R5\r\n", "\r\n"}));
}

// --- Reply line assembly --------------------------------------------------

struct AssemblyCase
{
    const char *name;
    std::vector<std::string> batches;
    std::vector<std::string> lines; // lines handed to the sequencer, in order
};

class UpsLinkAssembly : public ::testing::TestWithParam<AssemblyCase>
{
};

// Decoded lines are observed through what step 1 (upper limit) and step 0
// (identification) record: the rig sits in read mode at step 1 and each line
// moves it on, so a line's text lands in the register field of its step.
TEST_P(UpsLinkAssembly, BatchesBecomeLines)
{
    Rig rig;
    rig.link.ReadMode = true;
    rig.link.Step = 1;
    for (const auto &batch : GetParam().batches)
        rig.feed(batch);

    std::vector<std::string> seen;
    const std::string *fields[] = {&rig.link.UpperLimitReply, &rig.link.LowerLimitReply,
                                   &rig.panel.maskEdit(3).text};
    for (int i = 0; i < rig.link.Step - 1; ++i)
        seen.push_back(*fields[i]);
    EXPECT_EQ(seen, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, UpsLinkAssembly,
    ::testing::Values(AssemblyCase{"Whole", {"00FF\r\n"}, {"00FF"}},
                      AssemblyCase{"SplitWord", {"00", "FF\r\n"}, {"00FF"}},
                      AssemblyCase{"CrLfSplit", {"00FF\r", "\n"}, {"00FF"}},
                      AssemblyCase{"OneCharAtATime", {"0", "0", "F", "F", "\r", "\n"}, {"00FF"}},
                      AssemblyCase{"TwoRepliesInOneBatchJoin", {"12\r\n34\r\n"}, {"1234"}},
                      AssemblyCase{"TailWaitsForNextLf", {"AB\r\nC", "D\r\n"}, {"ABCD"}},
                      AssemblyCase{"ThreeLines", {"1\r\n", "2\r\n", "3\r\n"}, {"1", "2", "3"}},
                      AssemblyCase{"EmptyLineCounts", {"\r\n", "7\r\n"}, {"", "7"}},
                      AssemblyCase{"FilteredCharacters", {"!00FF$*@\r\n"}, {"00FF"}},
                      AssemblyCase{"KeptOddCharacters", {" 0\x7f\xe9\"#%\r\n"}, {" 0\x7f\xe9\"#%"}},
                      AssemblyCase{"NoLfNoLine", {"00FF\r"}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UpsLinkAssemblyBounds, CountZeroOnlyClearsIdleTicks)
{
    Rig rig;
    rig.link.IdleTicks = 2;
    rig.link.ComPort1TriggerAvail(0);
    EXPECT_EQ(rig.link.IdleTicks, 0);
    EXPECT_EQ(rig.link.Step, 0);
}

TEST(UpsLinkAssemblyBounds, OverlongLineIsCutNotOverrun)
{
    Rig rig;
    rig.link.ReadMode = true;
    rig.link.Step = 0;
    const std::string longLine(5000, 'A');
    for (int i = 0; i < 5000; i += 1000)
        rig.feed(std::string_view(longLine).substr(static_cast<std::size_t>(i), 1000));
    rig.feed("\r\n");
    EXPECT_EQ(rig.link.ModelReply, std::string(rig.link.LineBuffer.size(), 'A'));
    EXPECT_EQ(rig.link.Step, 1);
    // The next line starts clean.
    rig.feed("0898\r\n");
    EXPECT_EQ(rig.panel.maskEdit(1).text, "220");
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
    EXPECT_EQ(rig.link.UpperLimitReply, "0B40");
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
    rig.link.Step = 0;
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
    rig.link.ReadMode = false;
    rig.link.Step = 3;
    rig.feed(GetParam().reply + "\r\n");
    EXPECT_EQ(rig.link.Step, 4) << "every line moves the save on";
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

// --- Decoding -------------------------------------------------------------

struct DecodeCase
{
    const char *name;
    int step;
    std::string reply;
    int box;          // MaskEdit (step 1..3) or ComboBox (step 4) to look at
    std::string text; // its text afterwards
    int index;        // ComboBox1's index (step 4), or UpDown3's position (step 3)
};

class UpsLinkDecode : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(UpsLinkDecode, ReplyShowsInPanel)
{
    const auto &c = GetParam();
    Rig rig;
    rig.panel.comboBox(1).select(4); // an earlier read had selected "5"
    rig.link.DecodeReply(c.step, c.reply);
    if (c.step == 4) {
        EXPECT_EQ(rig.panel.comboBox(1).text, c.text);
        EXPECT_EQ(rig.panel.comboBox(1).index, c.index);
    } else {
        EXPECT_EQ(rig.panel.maskEdit(c.box).text, c.text);
        if (c.step == 3) {
            EXPECT_EQ(rig.panel.upDown(3).position, c.index);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, UpsLinkDecode,
                         ::testing::Values(DecodeCase{"Upper0898", 1, "0898", 1, "220", 0},
                                           DecodeCase{"Upper0899", 1, "0899", 1, "220", 0},
                                           DecodeCase{"UpperFFFF", 1, "FFFF", 1, "6553", 0},
                                           DecodeCase{"UpperShort", 1, "08", 1, "204", 0},
                                           DecodeCase{"UpperEmpty", 1, "", 1, "0", 0},
                                           DecodeCase{"Lower06C2", 2, "06c2", 2, "173", 0},
                                           DecodeCase{"DelayAsReceived", 3, "060", 3, "060", 60},
                                           DecodeCase{"DelayZeroClamped", 3, "0", 3, "0", 1},
                                           DecodeCase{"DelayHuge", 3, "9999", 3, "9999", 600},
                                           DecodeCase{"Tolerance7", 4, "7", 1, "3", 2},
                                           DecodeCase{"Tolerance20", 4, "20", 1, "10", 9},
                                           DecodeCase{"Tolerance25", 4, "25", 1, "12", -1},
                                           DecodeCase{"ToleranceMinus3", 4, "-3", 1, "-1", -1},
                                           DecodeCase{"Tolerance1", 4, "1", 1, "0", -1},
                                           DecodeCase{"ToleranceGarbage", 4, "abc", 1, "0", -1}),
                         [](const auto &info) { return std::string(info.param.name); });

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
    EXPECT_EQ(rig.link.ModelReply, GetParam().reply);
    EXPECT_EQ(rig.link.Step, 1);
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

TEST(UpsLinkDecodeBits, MuteWordAndBackAgain)
{
    Rig rig;
    rig.link.DecodeReply(6, "00FF");
    EXPECT_EQ(rig.panel.comboBox(5).text, "Yes");
    for (int n : {6, 7, 8}) {
        EXPECT_EQ(rig.panel.comboBox(n).text, "No");
        EXPECT_FALSE(rig.panel.comboBox(n).enabled);
    }
    rig.link.DecodeReply(6, "1A00");
    EXPECT_EQ(rig.panel.comboBox(5).text, "No");
    for (int n : {6, 7, 8}) {
        EXPECT_EQ(rig.panel.comboBox(n).text, "Yes");
        EXPECT_TRUE(rig.panel.comboBox(n).enabled);
    }
    rig.link.DecodeReply(6, "00ff"); // lower case is not the mute word
    EXPECT_EQ(rig.panel.comboBox(5).text, "No");
    EXPECT_EQ(rig.panel.comboBox(6).text, "No");
}

TEST(UpsLinkDecodeBits, OutletSectionOnlyWithBit15)
{
    Rig rig;
    rig.link.DecodeReply(7, "3F00");
    rig.link.DecodeReply(8, "0064");
    EXPECT_FALSE(rig.panel.comboBox(9).enabled);
    EXPECT_FALSE(rig.panel.maskEdit(4).enabled);
    EXPECT_EQ(rig.panel.comboBox(9).text, "Not read");
    EXPECT_EQ(rig.panel.maskEdit(4).text, "Not read");
    EXPECT_EQ(rig.link.TurnOn.word, "");

    rig.link.DecodeReply(7, "8100");
    rig.link.DecodeReply(8, "0064");
    EXPECT_TRUE(rig.panel.comboBox(9).enabled);
    EXPECT_EQ(rig.panel.comboBox(9).text, "Enable");
    for (int n = 10; n <= 14; ++n) {
        EXPECT_EQ(rig.panel.comboBox(n).text, "Disable") << n;
        EXPECT_TRUE(rig.panel.comboBox(n).enabled) << n;
    }
    EXPECT_EQ(rig.panel.maskEdit(4).text, "100");
    EXPECT_EQ(rig.panel.upDown(4).position, 100);
}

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
    while (rig.timer.active) {
        rig.answer();
        rig.tick();
    }

    EXPECT_EQ(
        rig.port.writes,
        (std::vector<std::string>{"Xw\r\n", "R5=0B40\r\n", "R4=06C2\r\n", "TD=120\r\n", "F%=6\r\n",
                                  "R31=2409\r\n", "R28=1A00\r\n", "R34=8D41\r\n", "R42=F05A\r\n"}));
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete");
    EXPECT_TRUE(rig.commandsEnabled());
    EXPECT_EQ(rig.link.Step, 8) << "the save ends on the step-8 tick";
    EXPECT_EQ(rig.port.ups.registers().registers, before);

    rig.answer(); // the reply to R42 moves Step past the table ...
    EXPECT_EQ(rig.link.Step, 9);
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete");
    rig.feed("OK\r\n"); // ... and one more line reports success
    EXPECT_EQ(rig.link.Step, 1);
    EXPECT_EQ(rig.panel.StatusText, " Save all configuration success");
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

TEST(UpsLinkSave, UnshownAlarmBitsTravelAfterMuteWord)
{
    Rig rig;
    rig.link.DecodeReply(6, "00FF");
    rig.panel.userPickEntry(5, 1);
    for (int n : {6, 7, 8})
        rig.panel.userPickEntry(n, 0);
    rig.port.isOpen = true;
    rig.link.SendSetCommand(6);
    EXPECT_EQ(rig.port.writes.back(), "R28=1AFF\r\n");
}

struct SetCase
{
    const char *name;
    int step;
    int box;
    std::string text;
    std::string sent; // empty: nothing sent
};

class UpsLinkSetCommand : public ::testing::TestWithParam<SetCase>
{
};

TEST_P(UpsLinkSetCommand, BuildsFromPanel)
{
    const auto &c = GetParam();
    Rig rig;
    rig.port.isOpen = true;
    rig.panel.maskEdit(c.box).text = c.text;
    rig.link.SendSetCommand(c.step);
    if (c.sent.empty()) {
        EXPECT_TRUE(rig.port.writes.empty());
    } else {
        EXPECT_EQ(rig.port.commands(), std::vector<std::string>{c.sent});
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, UpsLinkSetCommand,
                         ::testing::Values(SetCase{"Upper220", 1, 1, "220", "R5=0898"},
                                           SetCase{"Upper7000Wraps", 1, 1, "7000", "R5=1170"},
                                           SetCase{"UpperMinus1", 1, 1, "-1", "R5=FFF6"},
                                           SetCase{"UpperHexText", 1, 1, "$DC", "R5=0898"},
                                           SetCase{"UpperBlankInFront", 1, 1, " 95", "R5=03B6"},
                                           SetCase{"UpperNotRead", 1, 1, "Not read", ""},
                                           SetCase{"UpperTrailingBlank", 1, 1, "220 ", ""},
                                           SetCase{"Lower173", 2, 2, "173", "R4=06C2"},
                                           SetCase{"DelayNormalised", 3, 3, "060", "TD=60"},
                                           SetCase{"DelayZero", 3, 3, "0", "TD=0"},
                                           SetCase{"DelayNegative", 3, 3, "-5", "TD=-5"},
                                           SetCase{"DelayGarbage", 3, 3, "2s", ""}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UpsLinkSetCommandTolerance, NoSelectionKeepsLastValue)
{
    Rig rig;
    rig.port.isOpen = true;
    rig.link.SendSetCommand(4); // nothing decoded yet
    rig.link.DecodeReply(4, "25");
    rig.link.SendSetCommand(4); // 12, no entry selected
    rig.link.DecodeReply(4, "-3");
    rig.link.SendSetCommand(4);
    rig.panel.userPickEntry(1, 0);
    rig.link.SendSetCommand(4);
    EXPECT_EQ(rig.port.commands(), (std::vector<std::string>{"F%=0", "F%=24", "F%=-2", "F%=2"}));
}

TEST(UpsLinkSetCommandTurnOn, OnlyWhenTurnOnControlEnabled)
{
    Rig rig;
    rig.port.isOpen = true;
    rig.link.DecodeReply(7, "8100");
    rig.link.DecodeReply(8, "F0A0");
    rig.panel.maskEdit(4).text = "300";
    rig.link.SendSetCommand(8);
    rig.panel.userPickEntry(9, 1);
    rig.link.SendSetCommand(8);
    EXPECT_EQ(rig.port.commands(), std::vector<std::string>{"R42=F12C"});
}

TEST(UpsLinkSave, WithoutTurnOnControlEndsOnNinthTickWithoutR42)
{
    Rig rig;
    rig.connect();
    rig.runSequence();
    rig.panel.userPickEntry(9, 1);
    rig.port.writes.clear();
    rig.link.LMDButton4Click();
    rig.runSequence();
    EXPECT_EQ(rig.port.writes.size(), 8u);
    EXPECT_EQ(rig.port.writes.back(), "R34=8C41\r\n");
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete");
    EXPECT_EQ(rig.link.Step, 8);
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
    ASSERT_EQ(rig.link.Step, 8);
    rig.port.inbox.clear();
    rig.port.writes.clear();
    rig.connect();
    rig.runSequence();
    EXPECT_EQ(rig.port.commands(), std::vector<std::string>{"R42"});
    EXPECT_EQ(rig.panel.StatusText, " Reading data from UPS completed");
}

// The read time-out is three silent ticks, whatever ended before it: a save
// whose last tick went unanswered (every save without turn-on control) has
// counted that tick, and must not leave it to the next read.
TEST(UpsLinkRead, AfterSaveWithUnansweredLastTickSilenceTimesOutOnThirdTick)
{
    struct Start
    {
        const char *name;
        void (*start)(Rig &);
        const char *query;
    };
    const Start starts[] = {
        {"Connect", [](Rig &rig) { rig.connect(); }, "R42"},
        {"Read Config", [](Rig &rig) { rig.link.LMDButton3Click(); }, "V?"},
    };
    for (const Start &s : starts) {
        SCOPED_TRACE(s.name);
        Rig rig;
        rig.connect();
        rig.runSequence();
        rig.link.LMDButton4Click();
        for (int i = 0; i < 9; ++i) {
            rig.tick();
            if (i < 8)
                rig.answer();
        }
        ASSERT_FALSE(rig.timer.active);
        ASSERT_EQ(rig.panel.StatusText, " Saving Complete");
        rig.port.inbox.clear(); // the answer to R42 never comes
        rig.port.ups.faults.silent = true;
        rig.port.writes.clear();

        s.start(rig);
        rig.tick();
        rig.tick();
        EXPECT_TRUE(rig.timer.active) << "gave up after two silent ticks";
        EXPECT_NE(rig.panel.StatusText, "Communication error !");
        if (!rig.timer.active)
            continue;
        rig.tick();
        EXPECT_EQ(rig.port.commands(), std::vector<std::string>(3, s.query));
        EXPECT_FALSE(rig.timer.active);
        EXPECT_EQ(rig.panel.StatusText, "Communication error !");
        EXPECT_FALSE(rig.link.Connected);
    }
}

TEST(UpsLinkRefusals, NotConnected)
{
    Rig rig;
    rig.link.ReadMode = false;
    rig.link.LMDButton4Click();
    EXPECT_FALSE(rig.link.ReadMode) << "Save leaves the mode alone";
    rig.link.LMDButton3Click();
    EXPECT_TRUE(rig.link.ReadMode) << "Read sets read mode before it refuses";
    rig.link.ReadMode = false;
    const auto panelBefore = rig.panel.maskEdit(1).text;
    rig.link.LMDButton5Click(230);
    EXPECT_TRUE(rig.link.ReadMode);
    EXPECT_EQ(rig.panel.maskEdit(1).text, panelBefore);
    ASSERT_EQ(rig.boxes.shown.size(), 3u);
    EXPECT_EQ(rig.boxes.shown[0].text, "Connect to the UPS before save config!");
    EXPECT_EQ(rig.boxes.shown[1].text, "Connect to the UPS before read config!");
    EXPECT_EQ(rig.boxes.shown[2].text, "Connect to the UPS before read config!");
    EXPECT_EQ(rig.panel.StatusText, " Connect COM port first !");
    EXPECT_FALSE(rig.timer.active);
    EXPECT_TRUE(rig.port.writes.empty());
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
    EXPECT_TRUE(rig.link.ReadMode);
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
    EXPECT_FALSE(rig.link.Connected);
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
    EXPECT_FALSE(rig.link.Connected);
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
    rig.runSequence(); // the reply to R42 arrives after the save has ended
    ASSERT_EQ(rig.link.Step, 9);
    rig.port.writes.clear();
    rig.connect();
    rig.runSequence();
    EXPECT_EQ(rig.port.commands().size(), 8u);
    EXPECT_EQ(rig.port.commands().front(), "R5");
    EXPECT_EQ(rig.panel.StatusText, " Reading data from UPS completed");
    EXPECT_TRUE(rig.link.Connected);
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
    EXPECT_FALSE(rig.link.Connected);
    EXPECT_EQ(rig.panel.StatusText, "Communication error !");
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].details, "device removed");
}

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

} // namespace
