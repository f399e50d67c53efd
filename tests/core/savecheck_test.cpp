// SPDX-License-Identifier: GPL-3.0-or-later
// The two second looks before values are written or thrown away: the range
// check of Save Config, and the unsaved-edit flag that DisConnect, the close
// box and Read Config ask about.

#include <gtest/gtest.h>

#include <functional>

#include "checkedrig.h"
#include "core/link/upslink.h"
#include "core/panel/savecheck.h"

using namespace pellix;
using pellix::testing::FakePort;
using pellix::testing::FakeTimer;
using pellix::testing::RecordingBoxes;

namespace {

// A panel as a read from a 230 V unit leaves it: every value in range.
PanelModel InRangePanel()
{
    // Texts are set directly, not through the user... methods, so the panel starts without an
    // unsaved edit. A test changes one or two boxes, and a line in the result can then come from
    // those boxes alone.
    PanelModel panel;
    panel.maskEdit(1).text = "288";
    panel.maskEdit(2).text = "173";
    panel.maskEdit(3).text = "120";
    panel.maskEdit(4).text = "90";
    panel.comboBox(9).select(0); // "Enable": the turn-on delay is sent
    return panel;
}

// One row per nominal voltage. Both ends of each range are allowed values: for 230 V an upper
// limit of 265 or 299 passes, while 264 and 300 are reported.
struct LimitBounds
{
    std::uint8_t nominal;
    int upperLow, upperHigh, lowerLow, lowerHigh;
};

// The volts the limit dialogs let the user pick, lowest and highest; 312 V
// for a 240 V unit is offered disabled and so is not one of them.
constexpr LimitBounds kBounds[] = {
    {100, 110, 124, 80, 95},   {110, 121, 136, 82, 99},   {220, 253, 286, 154, 187},
    {230, 265, 299, 161, 196}, {240, 276, 300, 168, 204},
};

std::vector<std::string> WithLimits(std::uint8_t nominal, int upper, int lower)
{
    // The delays keep their in-range values, so the lines returned concern the two limits. A
    // nominal voltage of 0 means that none is chosen.
    PanelModel panel = InRangePanel();
    panel.maskEdit(1).text = std::to_string(upper);
    panel.maskEdit(2).text = std::to_string(lower);
    return OutOfRangeValues(panel, nominal);
}

} // namespace

// Each bound is tried at its own value and one step outside it. For 230 V the pairs 265/161 and
// 299/196 give no line, and an upper limit of 264 or 300 gives one.
TEST(OutOfRangeValues, LimitsWithinTheDialogsRangeOfEachNominalVoltage)
{
    for (const auto &b : kBounds) {
        // Cast because a std::uint8_t is streamed as a character, which would make the trace
        // unreadable.
        SCOPED_TRACE(static_cast<int>(b.nominal));
        EXPECT_TRUE(WithLimits(b.nominal, b.upperLow, b.lowerLow).empty());
        EXPECT_TRUE(WithLimits(b.nominal, b.upperHigh, b.lowerHigh).empty());
        // The lower limit stays at an allowed value while the upper one leaves its range, so
        // exactly one line is due. The loop below does the same with the roles exchanged.
        for (int upper : {b.upperLow - 1, b.upperHigh + 1}) {
            const auto lines = WithLimits(b.nominal, upper, b.lowerLow);
            // An ASSERT, since the next check indexes the first line and must not run on an empty
            // list.
            ASSERT_EQ(lines.size(), 1u) << upper;
            EXPECT_EQ(lines[0], "Upper limit of input voltage: " + std::to_string(upper) +
                                    " (allowed " + std::to_string(b.upperLow) + " to " +
                                    std::to_string(b.upperHigh) + " V for a " +
                                    std::to_string(b.nominal) + " V unit)");
        }
        for (int lower : {b.lowerLow - 1, b.lowerHigh + 1}) {
            const auto lines = WithLimits(b.nominal, b.upperLow, lower);
            ASSERT_EQ(lines.size(), 1u) << lower;
            // rfind with position 0 finds the text only at the start, so a result of 0 means
            // "begins with". The wording after the V is left open here; the upper limit's line
            // above is compared whole.
            EXPECT_EQ(lines[0].rfind("Lower limit of input voltage: " + std::to_string(lower) +
                                         " (allowed " + std::to_string(b.lowerLow) + " to " +
                                         std::to_string(b.lowerHigh) + " V",
                                     0),
                      0u)
                << lines[0];
        }
    }
}

TEST(OutOfRangeValues, SwappedLimitsAreBothListed)
{
    // An upper limit of 180 V on a 230 V unit: the UPS would go to battery
    // on every normal mains voltage.
    const auto lines = WithLimits(230, 180, 265);
    // The order counts as well: the upper limit's line comes before the lower one's, whatever the
    // values are.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "Upper limit of input voltage: 180 (allowed 265 to 299 V for a 230 V unit)");
    EXPECT_EQ(lines[1],
              "Lower limit of input voltage: 265 (allowed 161 to 196 V for a 230 V unit)");
}

TEST(OutOfRangeValues, NoNominalVoltageChosenLeavesTheLimitsUnchecked)
{
    // The same pair gives two lines for a 230 V unit. With 0 there is no range to hold it against,
    // so even 1 and 9999 give none.
    EXPECT_TRUE(WithLimits(0, 180, 265).empty());
    EXPECT_TRUE(WithLimits(0, 1, 9999).empty());
}

TEST(OutOfRangeValues, DelaysWithinTheirSpinnersRanges)
{
    struct Case
    {
        int box;
        const char *text;
        bool outOfRange;
    };
    // Both ends of each spinner's range and their neighbours: 1 to 600 for box 3, 0 to 4000 for
    // box 4. A leading blank does not spoil a number, so " 60" counts as 60.
    const Case cases[] = {
        {3, "0", true},
        {3, "1", false},
        {3, "600", false},
        {3, "601", true},
        {3, "99999", true},
        {3, " 60", false},
        {4, "-1", true},
        {4, "0", false},
        {4, "4000", false},
        {4, "4001", true},
        // Not a number: refused before the question, never listed in it.
        {4, "abc", false},
        {4, "Not read", false},
        {3, "12a", false},
    };
    for (const Case &c : cases) {
        PanelModel panel = InRangePanel();
        panel.maskEdit(c.box).text = c.text;
        // With the nominal voltage 0 the limits are left out, which shows that the delays are
        // checked without one.
        const auto lines = OutOfRangeValues(panel, 0);
        EXPECT_EQ(lines.size(), c.outOfRange ? 1u : 0u) << "MaskEdit" << c.box << " " << c.text;
        // The EXPECT above does not stop the test, so the list is tested again before its first
        // line is read.
        if (c.outOfRange && !lines.empty())
            EXPECT_EQ(
                lines[0],
                std::string(c.box == 3 ? "Time delay to shutdown UPS: " : "Turn on delay time: ") +
                    c.text + (c.box == 3 ? " (allowed 1 to 600 s)" : " (allowed 0 to 4000 s)"));
    }
}

TEST(OutOfRangeValues, TurnOnDelayCountsOnlyWhenItWouldBeSent)
{
    // Box 9 decides whether box 4 counts. 99999 is far above 4000, so an empty result can only
    // mean that the delay was skipped; the limits are in range for 230 V.
    for (int index : {1, -1}) {
        PanelModel panel = InRangePanel();
        panel.comboBox(9).select(index); // "Disable", or nothing chosen
        panel.maskEdit(4).text = "99999";
        EXPECT_TRUE(OutOfRangeValues(panel, 230).empty()) << index;
    }
}

TEST(OutOfRangeQuestion, ListsEachValueAndAsks)
{
    const std::string text = OutOfRangeQuestion({"A: 1 (allowed 2 to 3)", "B: 9 (allowed 0 to 4)"});
    // The line breaks are part of the text searched for: each value stands on a line of its own,
    // in the order given, with nothing between them.
    EXPECT_NE(text.find("\nA: 1 (allowed 2 to 3)\nB: 9 (allowed 0 to 4)\n"), std::string::npos);
    EXPECT_NE(text.find("Save them to the UPS"), std::string::npos);
}

// --- what Save Config refuses to send ---

namespace {

// The two belong together: SaveRefusal and the rows' build take the panel's choices along with the
// register words that the same read left.
struct ReadState
{
    RegisterState regs;
    PanelModel panel;
};

// The panel and register state a read of these words leaves (R5 .. R42).
ReadState ReadOf(std::string_view r28 = "1A00", std::string_view r34 = "8D41")
{
    ReadState read;
    // The order is that of the steps: word step - 1 goes to step, so r28 reaches step 6 and r34
    // step 7. The limits are tenths of a volt in hex: 0B40 is 2880, or 288 V, and 06C2 is 1730, or
    // 173 V. In F05A the low 12 bits are the turn-on delay, 05A or 90 s.
    const std::string_view words[] = {"0B40", "06C2", "120", "6", "2409", r28, r34, "F05A"};
    for (int step = 1; step <= 8; ++step)
        ExchangeRowFor(step)->decode(read.regs, read.panel, words[step - 1]);
    read.panel.ComboBox9Change(); // as the read's completion does
    return read;
}

// A case starts from a complete read, with r28 and r34 replaced where the case needs other words,
// and then applies its edit to the panel.
struct RefusalCase
{
    const char *name;
    std::function<void(PanelModel &)> edit;
    std::string refusal; // the box's text begins so; empty: nothing refused
    std::string_view r28 = "1A00";
    std::string_view r34 = "8D41";
};

// GoogleTest finds this overload by argument lookup and prints the case's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class SaveRefusalOf : public ::testing::TestWithParam<RefusalCase>
{
};

// What a save of this panel sends for the tolerance and the alarms.
std::vector<std::string> ToleranceAndAlarmCommands(const ReadState &read)
{
    // build works on a copy, so the state under test stays as it was. The leading star applies to
    // what build returns, so both steps must have a command to send for the panel given.
    RegisterState copy = read.regs;
    return {*ExchangeRowFor(4)->build(copy, read.panel),
            *ExchangeRowFor(6)->build(copy, read.panel)};
}

// The common end of the refusals for Yes/No boxes; a case puts the box's caption and the quoted
// text before it.
const std::string kChoicesYesNo = "is not one of its choices (\"Yes\" or \"No\")";

} // namespace

TEST_P(SaveRefusalOf, Panel)
{
    const RefusalCase &c = GetParam();
    // Not const: SaveRefusal may change the panel, because it turns a typed text that names an
    // entry into that entry chosen.
    ReadState read = ReadOf(c.r28, c.r34);
    c.edit(read.panel);
    const auto refusal = SaveRefusal(read.panel, read.regs);
    if (c.refusal.empty()) {
        EXPECT_EQ(refusal, std::nullopt);
        // Leaves here because there is no refusal text to look into below.
        return;
    }
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->rfind(c.refusal, 0), 0u) << *refusal;
    // 19 is the length of the closing sentence with its leading blank; a change to the sentence
    // must change the number too.
    EXPECT_EQ(refusal->substr(refusal->size() - 19), " Nothing was saved.") << *refusal;
}

// The limits are stored as tenths in 16 bits: 6553 becomes 65530 and fits below 65535, while 6554
// would become 65540 and is refused. The turn-on delay has 12 bits, so 4095 (FFF) is the last that
// fits. Both passing values lie outside the dialogs' ranges: a refusal concerns what can be
// stored, and the range question is a separate check. Each case name becomes part of a test name,
// so it must be unique and hold letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Save, SaveRefusalOf,
    ::testing::Values(
        RefusalCase{"AsRead", [](PanelModel &) {}, ""},
        RefusalCase{"LimitNotANumber", [](PanelModel &p) { p.userEditText(1, "abc"); },
                    "Upper limit of input voltage: \"abc\" is not a whole number."},
        RefusalCase{"LargestLimitTheRegisterHolds",
                    [](PanelModel &p) { p.userEditText(1, "6553"); }, ""},
        RefusalCase{"LimitTheRegisterCannotHold", [](PanelModel &p) { p.userEditText(1, "6554"); },
                    "Upper limit of input voltage: 6554 cannot be stored in the UPS (it holds 0 "
                    "to 6553 V)."},
        RefusalCase{"NegativeLimit", [](PanelModel &p) { p.userEditText(2, "-1"); },
                    "Lower limit of input voltage: -1 cannot be stored"},
        RefusalCase{"TurnOnDelayNotANumber", [](PanelModel &p) { p.userEditText(4, "12a"); },
                    "Turn on delay time: \"12a\" is not a whole number."},
        RefusalCase{"TurnOnDelayNotSent",
                    [](PanelModel &p) {
                        // The case before refuses this very text; here the choice made after it
                        // takes the delay out of the save, and the text no longer matters.
                        p.userEditText(4, "12a");
                        p.userPickEntry(9, 1); // "Disable": R42 is not written
                    },
                    ""},
        RefusalCase{"LargestTurnOnDelay", [](PanelModel &p) { p.userEditText(4, "4095"); }, ""},
        RefusalCase{"TurnOnDelayBeyondTwelveBits", [](PanelModel &p) { p.userEditText(4, "4096"); },
                    "Turn on delay time: 4096 cannot be stored in the UPS (it holds 0 to 4095 s)."},
        RefusalCase{"TypedEntryOfAnotherCase", [](PanelModel &p) { p.userTypeText(5, "yes"); }, ""},
        RefusalCase{"TypedTextThatIsNoEntry", [](PanelModel &p) { p.userTypeText(2, "Enabled"); },
                    "2 weeks auto test: \"Enabled\" is not one of its choices (\"Enable\" or "
                    "\"Disable\")"},
        RefusalCase{"EntryChosenByTheBeginningOfItsText",
                    [](PanelModel &p) { p.userTypeText(5, "Ye", ChoiceList::Open); },
                    "Mute alarm: \"Ye\" " + kChoicesYesNo},
        RefusalCase{"ToleranceOutsideTheListAsRead",
                    [](PanelModel &p) { p.comboBox(1).setText("12"); },
                    "Frequency Tolaerance setting: \"12\" is not one of its choices (\"1\" to "
                    "\"10\")"},
        RefusalCase{"AlarmsAreNotWrittenWhileMuted",
                    [](PanelModel &p) {
                        // Typed before the mute choice, because choosing "Yes" in box 5 disables
                        // box 6. A muted save sends 00FF whatever the alarm boxes say, so the text
                        // is not held against it.
                        p.userTypeText(6, "maybe");
                        p.userPickEntry(5, 0);
                    },
                    ""},
        RefusalCase{"AlarmTextWhenNotMuted", [](PanelModel &p) { p.userTypeText(6, "maybe"); },
                    "UPS Backup alarm: \"maybe\" " + kChoicesYesNo},
        RefusalCase{"OutletChoiceTypedBeforeItWasDisabled",
                    [](PanelModel &p) {
                        // Being disabled does not excuse a box by itself: unlike the muted alarms,
                        // this outlet choice is still checked after "Disable" is chosen in box 9.
                        p.userTypeText(10, "on");
                        p.userPickEntry(9, 1);
                    },
                    "Shutdown when overload (on commercial power): \"on\""},
        RefusalCase{"UnitWithoutOutletManagement", [](PanelModel &) {}, "", "1A00", "0D41"},
        RefusalCase{"UnmutedWithEveryAlarmOffStaysMuted",
                    [](PanelModel &p) { p.userPickEntry(5, 1); },
                    "Mute alarm: \"No\" with these alarm choices writes 00FF", "00FF"},
        RefusalCase{"UnmutedWithOneAlarmOn",
                    [](PanelModel &p) {
                        // With every alarm off, "No" would still write 00FF, the word for muted,
                        // and the case above is refused for that. One alarm turned on gives
                        // another word, so the save may go ahead.
                        p.userPickEntry(5, 1);
                        p.userPickEntry(7, 0);
                    },
                    "", "00FF"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SaveRefusal, ATypedTextThatNamesAnEntryIsThatEntryChosen)
{
    ReadState read = ReadOf();
    read.panel.userTypeText(1, "5");   // list closed: no entry selected
    read.panel.userTypeText(5, "YES"); // the mute rule left the alarms enabled
    // These two conditions keep the checks below meaningful: typing alone has neither selected the
    // entry nor run the mute rule, so what changes afterwards is the work of SaveRefusal.
    ASSERT_EQ(read.panel.comboBox(5).index, -1);
    ASSERT_TRUE(read.panel.comboBox(6).enabled);

    // Called for its effect as much as for its answer. "5" becomes index 4 of the list "1" to
    // "10", and "YES" matches "Yes" without regard to case and takes the entry's own spelling.
    EXPECT_EQ(SaveRefusal(read.panel, read.regs), std::nullopt);
    EXPECT_EQ(read.panel.comboBox(1).index, 4);
    EXPECT_EQ(read.panel.comboBox(5).index, 0);
    EXPECT_EQ(read.panel.comboBox(5).text, "Yes");
    EXPECT_FALSE(read.panel.comboBox(6).enabled) << "chosen, so its rule ran";
    // Built after the check, so the commands come from the entries now chosen: tolerance 5 is sent
    // as 10, and the mute choice as 00FF.
    EXPECT_EQ(ToleranceAndAlarmCommands(read), (std::vector<std::string>{"F%=10", "R28=00FF"}));
}

// --- the unsaved-edit flag of the panel ---

TEST(UnsavedEdits, TheUsersActsThatChangeAValueMarkAnEdit)
{
    struct Act
    {
        const char *name;
        std::function<void(PanelModel &)> run;
        bool edits;
    };
    // Each act starts from a new panel, where boxes read "Not read", edit box 4 is disabled and
    // spinner 3 stands at its lower bound. Typing the text already there, typing into the disabled
    // box or clicking down therefore changes nothing and must not mark an edit.
    const Act acts[] = {
        {"type into an edit box", [](PanelModel &p) { p.userEditText(3, "45"); }, true},
        {"edit box left as it was", [](PanelModel &p) { p.userEditText(3, "Not read"); }, false},
        {"type into a disabled box", [](PanelModel &p) { p.userEditText(4, "45"); }, false},
        {"pick an entry", [](PanelModel &p) { p.userPickEntry(2, 0); }, true},
        {"type into a choice box", [](PanelModel &p) { p.userTypeText(1, "7"); }, true},
        {"choice text left as it was", [](PanelModel &p) { p.userTypeText(1, "Not read"); }, false},
        {"spinner moves", [](PanelModel &p) { p.userClickSpinner(3, true); }, true},
        {"spinner at its bound", [](PanelModel &p) { p.userClickSpinner(3, false); }, false},
        {"choose a port", [](PanelModel &p) { p.userSelectPort(2); }, false},
        {"program-made changes",
         [](PanelModel &p) {
             // Writing the members directly goes round the user... methods, as decoding a reply
             // must be able to do without making the panel look edited.
             p.maskEdit(1).text = "288";
             p.comboBox(2).select(0);
             p.comboBox(1).setText("3");
             p.upDown(3).setPosition(9);
             p.StatusText = "x";
         },
         false},
    };
    for (const Act &act : acts) {
        // A new panel for each act, since an edit once marked would stay and hide what the later
        // acts do.
        PanelModel panel;
        act.run(panel);
        EXPECT_EQ(panel.unsavedEdits(), act.edits) << act.name;
    }
    PanelModel panel;
    panel.userPickEntry(2, 0);
    // Clears the mark of the first pick. The second pick names the same entry, so a mark seen
    // afterwards could only come from a pick that changed nothing.
    panel.markInStepWithUps();
    panel.userPickEntry(2, 0); // the entry already picked
    EXPECT_FALSE(panel.unsavedEdits());
}

TEST(UnsavedEdits, ACompletionSettlesOnlyEditsMadeBeforeItsSequenceRan)
{
    PanelModel panel;
    panel.userEditText(1, "276");
    panel.markInStepWithUps();
    EXPECT_FALSE(panel.unsavedEdits());

    // Made while a read or save ran: that sequence may have read over or
    // sent the box before the edit, so its completion does not settle it.
    panel.userEditText(1, "288");
    // Disabling the commands marks where a sequence begins. "288" was typed before this point and
    // "161" after it, so the first completion settles the former and leaves the flag set for the
    // latter.
    panel.SetCommandsEnabled(false);
    panel.userEditText(2, "161");
    // The commands are enabled again before the completion is marked, and the later edit must
    // survive that order too.
    panel.SetCommandsEnabled(true);
    panel.markInStepWithUps();
    EXPECT_TRUE(panel.unsavedEdits());
    panel.markInStepWithUps(); // the next sequence settles it
    EXPECT_FALSE(panel.unsavedEdits());
}

// --- Save Config, Read Config and the factory defaults on the link ---

namespace {

// The checked link rig, read once from the simulated UPS (288 V, 173 V,
// 120 s, 90 s) and then with nothing sent and nothing shown yet.
struct Rig : pellix::testing::Rig
{
    void connectAndRead()
    {
        pellix::testing::Rig::connectAndRead();
        // Emptied after the read, so that index 0 in a test is the first command or box that the
        // test itself caused.
        port.writes.clear();
        boxes.shown.clear();
    }
};

} // namespace

TEST(SaveCheck, NoSendsNothingAndLeavesTheButtonsEnabled)
{
    Rig rig;
    rig.connectAndRead();
    // Two values out of range, to show that they share a single question. The rig answers "No"
    // unless confirmAnswer is set.
    rig.panel.userEditText(1, "180");
    rig.panel.userEditText(3, "99999");
    rig.link.LMDButton4Click(230);

    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].kind, "confirm");
    const std::string &question = rig.boxes.shown[0].text;
    EXPECT_NE(question.find("Upper limit of input voltage: 180 (allowed 265 to 299"),
              std::string::npos);
    EXPECT_NE(question.find("Time delay to shutdown UPS: 99999 (allowed 1 to 600 s)"),
              std::string::npos);
    // After "No" nothing may have begun: no timer, no bytes, the link still in read mode and the
    // status line still that of the read.
    EXPECT_FALSE(rig.timer.active);
    EXPECT_TRUE(rig.port.writes.empty());
    EXPECT_TRUE(rig.commandsEnabled());
    EXPECT_TRUE(rig.link.readMode());
    EXPECT_EQ(rig.panel.StatusText, " Reading data from UPS completed");
}

TEST(SaveCheck, YesSavesAsWithoutTheCheck)
{
    Rig rig;
    rig.connectAndRead();
    rig.panel.userEditText(1, "180");
    rig.boxes.confirmAnswer = true;
    rig.link.LMDButton4Click(230);
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    rig.runSequence();
    const auto sent = rig.port.commands();
    // Entry 0 opens the save and entries 1 to 8 are the register steps, so the index equals the
    // step. Anything from 9 on belongs to the read-back.
    ASSERT_GE(sent.size(), 9u); // the save's nine commands, then its read-back
    EXPECT_EQ(sent[0], "Xw");
    // 0708 is 1800 tenths of a volt. The out-of-range value goes out unaltered, not pulled to the
    // nearest allowed one.
    EXPECT_EQ(sent[1], "R5=0708"); // 180.0 V, as the user asked
    EXPECT_EQ(sent[8], "R42=F05A");
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)");
}

TEST(SaveCheck, AsksNothingWhenInRangeOrRefusedFirst)
{
    Rig rig;
    rig.connectAndRead();
    rig.link.LMDButton4Click(230); // values as read: in range
    EXPECT_TRUE(rig.boxes.shown.empty());
    EXPECT_TRUE(rig.timer.active);
    // Runs the first save to its end, so that the next click meets an idle link and not a save
    // under way.
    rig.runSequence();

    // A box that is not a whole number is refused as before, without a question.
    rig.boxes.shown.clear();
    rig.panel.userEditText(1, "abc");
    rig.link.LMDButton4Click(230);
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].kind, "error");
}

TEST(SaveCheck, WhatCannotBeStoredIsRefusedWhateverTheQuestionWouldSay)
{
    // One past the largest value that fits, one far past it and one below zero. All three are also
    // outside the 230 V range, so the question would apply if the refusal did not come first.
    for (const char *upper : {"6554", "70000", "-1"}) {
        Rig rig;
        rig.connectAndRead();
        // With "Yes" ready, a question asked by mistake would let the save start, and the timer
        // and port checks below would catch it.
        rig.boxes.confirmAnswer = true; // as --allow-out-of-range answers
        rig.panel.userEditText(1, upper);
        rig.link.LMDButton4Click(230);
        ASSERT_EQ(rig.boxes.shown.size(), 1u) << upper;
        EXPECT_EQ(rig.boxes.shown[0].kind, "error") << "refused, not asked";
        EXPECT_TRUE(rig.contains(0, "Upper limit of input voltage: ")) << rig.boxes.shown[0].text;
        EXPECT_FALSE(rig.timer.active);
        EXPECT_TRUE(rig.port.writes.empty());
        EXPECT_TRUE(rig.commandsEnabled());
    }
}

TEST(UnsavedEdits, ReadAndSaveCompletionsSettleThemTimeOutsDoNot)
{
    Rig rig;
    rig.connectAndRead();
    EXPECT_FALSE(rig.panel.unsavedEdits());

    // 45 s is within 1 to 600, so the save starts without a question and its verified end settles
    // the edit.
    rig.panel.userEditText(3, "45");
    rig.link.LMDButton4Click(230);
    rig.runSequence();
    EXPECT_FALSE(rig.panel.unsavedEdits()) << rig.panel.StatusText;

    // A read the UPS never answers does not make the panel match it.
    rig.panel.userEditText(3, "46");
    rig.port.ups.faults.silent = true;
    // The edit makes Read Config ask first; without "Yes" the read would not start and the
    // time-out would never be reached.
    rig.boxes.confirmAnswer = true;
    rig.link.LMDButton3Click();
    rig.runSequence();
    EXPECT_EQ(rig.panel.StatusText, "Communication error !");
    EXPECT_TRUE(rig.panel.unsavedEdits());
}

TEST(UnsavedEdits, FactoryDefaultsAreAnEdit)
{
    Rig rig;
    rig.connectAndRead();
    // No user... method is called here: the button itself must mark the edit, so that Read Config
    // asks before it reads over the defaults.
    rig.link.LMDButton5Click(230);
    EXPECT_TRUE(rig.panel.unsavedEdits());
}

TEST(UnsavedEdits, ReadConfigAsksBeforeReadingOverThem)
{
    Rig rig;
    rig.connectAndRead();
    rig.panel.userEditText(3, "45");

    rig.link.LMDButton3Click(); // "No"
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].kind, "confirm");
    EXPECT_EQ(rig.boxes.shown[0].text, kDiscardOnReadQuestion);
    EXPECT_FALSE(rig.timer.active);
    EXPECT_TRUE(rig.commandsEnabled());
    EXPECT_EQ(rig.panel.maskEdit(3).text, "45");
    EXPECT_EQ(rig.panel.StatusText, " Reading data from UPS completed");

    rig.boxes.confirmAnswer = true;
    rig.link.LMDButton3Click();
    // The boxes were not cleared in between, so 2 means that the second click asked exactly once
    // more.
    EXPECT_EQ(rig.boxes.shown.size(), 2u);
    rig.runSequence();
    EXPECT_EQ(rig.port.commands().front(), "V?");
    // The 45 was never saved, so the simulated UPS still answers with its own 120, and that
    // replaces the edit.
    EXPECT_EQ(rig.panel.maskEdit(3).text, "120");
    EXPECT_FALSE(rig.panel.unsavedEdits());

    // Without edits it reads at once; not connected it refuses before asking.
    rig.boxes.shown.clear();
    // confirmAnswer is still true from above, so a started timer alone would not prove that no
    // question was asked; the empty list of boxes does.
    rig.link.LMDButton3Click();
    EXPECT_TRUE(rig.boxes.shown.empty());
    EXPECT_TRUE(rig.timer.active);
    // A second rig that was never connected. Its edit would call for the question, yet the box
    // shown is an error, so the connection is checked first.
    Rig idle;
    idle.panel.userEditText(3, "45");
    idle.link.LMDButton3Click();
    ASSERT_EQ(idle.boxes.shown.size(), 1u);
    EXPECT_EQ(idle.boxes.shown[0].kind, "error");
}
