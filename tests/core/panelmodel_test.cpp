// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/panel/panelmodel.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pellix {
namespace {

// Checks a PanelModel as constructed, after calls that stand for the program, and after calls that
// stand for the user. select, setText and setPosition change only the control they are called on.
// The user calls act on enabled controls only and then run the rule tied to the control: ComboBox5
// switches boxes 6 to 8, ComboBox9 switches the outlet section, and a spinner click writes to the
// edit box of the same number. Each test has a panel of its own, so none depends on another.
const std::vector<std::string> kEnableDisable{"Enable", "Disable"};
const std::vector<std::string> kYesNo{"Yes", "No"};
const std::vector<std::string> kTolerance{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};

// The outlet section: everything the outlet rule switches.
constexpr int kOutletBoxes[] = {10, 11, 12, 13, 14};

// ---------------------------------------------------------------------------
// Start state

struct StartBox
{
    int n;
    // Points at one of the three lists above, which live until the program ends. The test compares
    // the entries, not the addresses.
    const std::vector<std::string> *entries;
    bool enabled;
};

void PrintTo(const StartBox &c, std::ostream *os)
{
    *os << "ComboBox" << c.n;
}

class PanelStartChoiceBox : public testing::TestWithParam<StartBox>
{
};

// The entries are there from the start, but "Not read" is not one of them, so it stands in the
// field as free text with index -1.
TEST_P(PanelStartChoiceBox, ShowsNotReadWithNothingSelected)
{
    const PanelModel panel;
    const ChoiceBox &box = panel.comboBox(GetParam().n);
    EXPECT_EQ(box.text, "Not read");
    EXPECT_EQ(box.index, -1);
    EXPECT_EQ(box.entries, *GetParam().entries);
    EXPECT_EQ(box.enabled, GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(
    PanelBoxes, PanelStartChoiceBox,
    testing::Values(StartBox{1, &kTolerance, true}, StartBox{2, &kEnableDisable, true},
                    StartBox{3, &kEnableDisable, true}, StartBox{4, &kEnableDisable, true},
                    StartBox{5, &kYesNo, true}, StartBox{6, &kYesNo, true},
                    StartBox{7, &kYesNo, true}, StartBox{8, &kYesNo, true},
                    StartBox{9, &kEnableDisable, false}, StartBox{10, &kEnableDisable, false},
                    StartBox{11, &kEnableDisable, false}, StartBox{12, &kEnableDisable, false},
                    StartBox{13, &kEnableDisable, false}, StartBox{14, &kEnableDisable, false}),
    [](const auto &info) { return "ComboBox" + std::to_string(info.param.n); });

TEST(PanelStart, EditBoxesShowNotRead)
{
    const PanelModel panel;
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(panel.maskEdit(n).text, "Not read") << n;
        // Edit box 4 belongs to the outlet section, which starts disabled.
        EXPECT_EQ(panel.maskEdit(n).enabled, n != 4) << n;
    }
}

// The position starts at 1 although the edit boxes show "Not read": spinner and text are separate
// state, and a click is what brings them together.
TEST(PanelStart, SpinnersHaveTheirRangesAndStartAtOne)
{
    const PanelModel panel;
    const Spinner &delay = panel.upDown(3);
    EXPECT_EQ(delay.minimum, 1);
    EXPECT_EQ(delay.maximum, 600);
    EXPECT_EQ(delay.position, 1);
    EXPECT_TRUE(delay.enabled);

    const Spinner &turnOn = panel.upDown(4);
    EXPECT_EQ(turnOn.minimum, 0);
    EXPECT_EQ(turnOn.maximum, 4000);
    EXPECT_EQ(turnOn.position, 1);
    EXPECT_FALSE(turnOn.enabled);
}

TEST(PanelStart, CommandGroupStatusAndTitle)
{
    const PanelModel panel;
    const char *captions[] = {
        "Connect", "DisConnect", "Read Config", "Save Config", "Load default from factory",
        "Set...",  "Set..."};
    for (int n = 1; n <= 7; ++n) {
        // Buttons are numbered from one and the array from zero, hence n - 1.
        EXPECT_EQ(panel.lmdButton(n).caption, captions[n - 1]) << n;
        EXPECT_TRUE(panel.lmdButton(n).enabled) << n;
    }
    EXPECT_EQ(panel.RadioGroup1.caption, " UPS Communication Port ");
    EXPECT_EQ(panel.RadioGroup1.entries,
              (std::vector<std::string>{"COM 1", "COM 2", "COM 3", "COM 4"}));
    EXPECT_EQ(panel.RadioGroup1.index, -1);
    EXPECT_TRUE(panel.RadioGroup1.enabled);
    EXPECT_EQ(panel.StatusText, "");
    EXPECT_EQ(PanelModel::kStatusPanel0, "Status");
    EXPECT_EQ(panel.Title, "Pellix Sine / Corvane / Tessor Characteristics v1.07");
}

// The valid numbers differ by kind of control: 2 names an edit box but no spinner. A wrong number
// throws rather than handing back some other control.
TEST(PanelStart, UnknownControlNumbersThrow)
{
    PanelModel panel;
    EXPECT_THROW(panel.maskEdit(0), std::out_of_range);
    EXPECT_THROW(panel.maskEdit(5), std::out_of_range);
    EXPECT_THROW(panel.upDown(2), std::out_of_range);
    EXPECT_THROW(panel.upDown(5), std::out_of_range);
    EXPECT_THROW(panel.comboBox(15), std::out_of_range);
    EXPECT_THROW(panel.lmdButton(8), std::out_of_range);
}

// ---------------------------------------------------------------------------
// Operations made by the program

TEST(PanelChoiceBox, SetTextRemovesTheSelectionEvenForAnEntryText)
{
    PanelModel panel;
    ChoiceBox &box = panel.comboBox(2);
    box.select(0);
    ASSERT_EQ(box.index, 0);

    // This is the text of entry 0, yet the index drops to -1, because setText does no lookup. To
    // select by text, pass the result of find to select.
    box.setText("Enable");
    EXPECT_EQ(box.index, -1);
    EXPECT_EQ(box.text, "Enable");

    box.setText("anything at all");
    EXPECT_EQ(box.index, -1);
    EXPECT_EQ(box.text, "anything at all");
}

struct SelectCase
{
    const char *name;
    int before; // selected first by program; -1 keeps the start state
    int select;
    int index;
    const char *text;
};

void PrintTo(const SelectCase &c, std::ostream *os)
{
    *os << c.name;
}

class PanelChoiceBoxSelect : public testing::TestWithParam<SelectCase>
{
};

TEST_P(PanelChoiceBoxSelect, SelectsOrEmptiesTheBox)
{
    const SelectCase &c = GetParam();
    PanelModel panel;
    ChoiceBox &box = panel.comboBox(2);
    if (c.before >= 0)
        box.select(c.before);

    box.select(c.select);

    EXPECT_EQ(box.index, c.index);
    EXPECT_EQ(box.text, c.text);
}

// From -1, select(5) empties the text while select(-1) keeps "Not read", though both end at index
// -1. Whether the index is unchanged therefore has to be judged on the number as requested, before
// one out of range turns into -1.
INSTANTIATE_TEST_SUITE_P(PanelTwoEntryBox, PanelChoiceBoxSelect,
                         testing::Values(SelectCase{"FirstEntry", -1, 0, 0, "Enable"},
                                         SelectCase{"SecondEntry", -1, 1, 1, "Disable"},
                                         SelectCase{"OtherEntry", 0, 1, 1, "Disable"},
                                         SelectCase{"SameEntryAgain", 1, 1, 1, "Disable"},
                                         SelectCase{"PastTheEndEmpties", -1, 5, -1, ""},
                                         SelectCase{"JustPastTheEndEmpties", 0, 2, -1, ""},
                                         SelectCase{"NegativeEmpties", 0, -2, -1, ""},
                                         SelectCase{"NoneWhenSelectedEmpties", 1, -1, -1, ""},
                                         SelectCase{"NoneWhenNoneKeepsText", -1, -1, -1,
                                                    "Not read"}),
                         [](const auto &info) { return std::string(info.param.name); });

// setText has already left the index at -1, so select(-1) changes nothing. It cannot be used to
// clear a box that holds free text.
TEST(PanelChoiceBox, SelectingTheSameIndexKeepsATypedText)
{
    PanelModel panel;
    ChoiceBox &box = panel.comboBox(5);
    box.setText("typed");
    box.select(-1);
    EXPECT_EQ(box.text, "typed");
}

struct FindCase
{
    const char *name;
    int box;
    const char *text;
    // Expected result of find, counted from zero; -1 when no entry matches.
    int index;
};

void PrintTo(const FindCase &c, std::ostream *os)
{
    *os << c.name;
}

class PanelChoiceBoxFind : public testing::TestWithParam<FindCase>
{
};

// find matches whole entries: "Enab", "Enabled" and "No " give -1, and "10" gives 9 rather than
// stopping at "1". Typing into an open list is looser and takes an entry that merely begins with
// the text.
TEST_P(PanelChoiceBoxFind, FindsTheFirstEntryIgnoringCase)
{
    // The panel is const, so the search cannot change the selection.
    const PanelModel panel;
    EXPECT_EQ(panel.comboBox(GetParam().box).find(GetParam().text), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(
    PanelTexts, PanelChoiceBoxFind,
    testing::Values(FindCase{"Exact", 2, "Enable", 0}, FindCase{"LowerCase", 2, "disable", 1},
                    FindCase{"UpperCase", 5, "YES", 0}, FindCase{"MixedCase", 5, "nO", 1},
                    FindCase{"Prefix", 2, "Enab", -1}, FindCase{"Longer", 2, "Enabled", -1},
                    FindCase{"TrailingBlank", 5, "No ", -1}, FindCase{"Empty", 2, "", -1},
                    FindCase{"NotRead", 2, "Not read", -1}, FindCase{"TwoDigits", 1, "10", 9},
                    FindCase{"OneDigit", 1, "1", 0}),
    [](const auto &info) { return std::string(info.param.name); });

struct PositionCase
{
    const char *name;
    int spinner;
    int set;
    int position;
};

void PrintTo(const PositionCase &c, std::ostream *os)
{
    *os << c.name;
}

class PanelSpinnerSetPosition : public testing::TestWithParam<PositionCase>
{
};

// Values outside the range go to the nearer bound: 601 becomes 600 for spinner 3, and -1 becomes 0
// for spinner 4.
TEST_P(PanelSpinnerSetPosition, ClampsToTheRangeWithoutAClick)
{
    PanelModel panel;
    const int n = GetParam().spinner;
    // Spinner 4 is disabled in a fresh panel and still moves, as the enabled state holds back only
    // the user's acts.
    panel.upDown(n).setPosition(GetParam().set);
    EXPECT_EQ(panel.upDown(n).position, GetParam().position);
    EXPECT_EQ(panel.maskEdit(n).text, "Not read") << "a program-made move runs no spinner rule";
}

INSTANTIATE_TEST_SUITE_P(PanelPositions, PanelSpinnerSetPosition,
                         testing::Values(PositionCase{"DelayInRange", 3, 300, 300},
                                         PositionCase{"DelayAtMax", 3, 600, 600},
                                         PositionCase{"DelayAboveMax", 3, 601, 600},
                                         PositionCase{"DelayZero", 3, 0, 1},
                                         PositionCase{"DelayNegative", 3, -5, 1},
                                         PositionCase{"TurnOnZero", 4, 0, 0},
                                         PositionCase{"TurnOnBelowMin", 4, -1, 0},
                                         PositionCase{"TurnOnAboveMax", 4, 65535, 4000}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PanelCommands, SetCommandsEnabledTouchesOnlyTheCommandGroup)
{
    PanelModel panel;
    // Moves several states away from their start values, so that a call which reset the panel
    // instead of switching the commands would show up below.
    panel.comboBox(9).enabled = true;
    panel.comboBox(5).select(0);
    panel.ComboBox5Change(); // alarms 6-8 disabled
    panel.StatusText = " Reading data from UPS";
    // Has to be a copy; a reference would compare the panel with itself.
    const PanelModel before = panel;

    panel.SetCommandsEnabled(false);

    for (int n = 1; n <= 7; ++n)
        EXPECT_FALSE(panel.lmdButton(n).enabled) << n;
    EXPECT_FALSE(panel.RadioGroup1.enabled);
    for (int n = 1; n <= 14; ++n)
        EXPECT_EQ(panel.comboBox(n).enabled, before.comboBox(n).enabled) << n;
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(panel.maskEdit(n).enabled, before.maskEdit(n).enabled) << n;
    for (int n = 3; n <= 4; ++n)
        EXPECT_EQ(panel.upDown(n).enabled, before.upDown(n).enabled) << n;
    EXPECT_EQ(panel.StatusText, before.StatusText);

    // Switching back on must not enable everything: box 6 is held by the mute choice and edit box
    // 4 by the outlet choice, and both keep their own state.
    panel.SetCommandsEnabled(true);
    for (int n = 1; n <= 7; ++n)
        EXPECT_TRUE(panel.lmdButton(n).enabled) << n;
    EXPECT_TRUE(panel.RadioGroup1.enabled);
    EXPECT_FALSE(panel.comboBox(6).enabled) << "the mute rule's state survives";
    EXPECT_FALSE(panel.maskEdit(4).enabled) << "the outlet section is not a command";
}

TEST(PanelCommands, PortChoiceFollowsTheGroupsEnabledState)
{
    PanelModel panel;
    // The index counts from zero, so 2 is the entry "COM 3".
    panel.userSelectPort(2);
    EXPECT_EQ(panel.RadioGroup1.index, 2);
    panel.SetCommandsEnabled(false);
    panel.userSelectPort(0);
    EXPECT_EQ(panel.RadioGroup1.index, 2) << "a disabled group takes no choice";
}

// ---------------------------------------------------------------------------
// Rules, reached through the user's acts

class PanelRules : public testing::Test
{
protected:
    // What a read from a UPS with outlet management leaves: ComboBox9 usable.
    void enableOutletChoice() { panel.comboBox(9).enabled = true; }

    // ComboBox5 switches these three boxes as one; the number in the message tells which of them
    // failed.
    void expectAlarmsEnabled(bool enabled)
    {
        for (int n : {6, 7, 8})
            EXPECT_EQ(panel.comboBox(n).enabled, enabled) << "ComboBox" << n;
    }

    // Leaves out ComboBox9, which switches this section and must stay usable while the section is
    // off.
    void expectOutletSectionEnabled(bool enabled)
    {
        EXPECT_EQ(panel.maskEdit(4).enabled, enabled) << "MaskEdit4";
        EXPECT_EQ(panel.upDown(4).enabled, enabled) << "UpDown4";
        for (int n : kOutletBoxes)
            EXPECT_EQ(panel.comboBox(n).enabled, enabled) << "ComboBox" << n;
    }

    // GoogleTest builds a new fixture object for each test, so each starts from a fresh panel.
    // Protected access lets the parameterized fixtures below use it.
    PanelModel panel;
};

TEST_F(PanelRules, MuteYesDisablesTheAlarmsAndKeepsTheirChoices)
{
    // Box 8 is left alone, so the checks cover a first entry, a second entry and free text in the
    // muted boxes.
    panel.comboBox(6).select(0);
    panel.comboBox(7).select(1);

    panel.userPickEntry(5, 0);

    EXPECT_EQ(panel.comboBox(5).text, "Yes");
    expectAlarmsEnabled(false);
    EXPECT_EQ(panel.comboBox(6).text, "Yes");
    EXPECT_EQ(panel.comboBox(7).text, "No");
    EXPECT_EQ(panel.comboBox(8).text, "Not read");
    EXPECT_EQ(panel.comboBox(7).index, 1);

    // The alarms come back with the choices they had. Nothing has to be stored and restored,
    // because the rule changes only their enabled state.
    panel.userPickEntry(5, 1);
    expectAlarmsEnabled(true);
    EXPECT_EQ(panel.comboBox(7).index, 1);
}

struct MuteTyping
{
    const char *name;
    const char *typed;
};

void PrintTo(const MuteTyping &c, std::ostream *os)
{
    *os << c.name;
}

class PanelMuteTyping : public PanelRules, public testing::WithParamInterface<MuteTyping>
{
};

// The mute rule goes by the index, not the text, and only index 0 mutes. Typing with the list
// closed sets the index to -1, so even "Yes" enables the alarms. Code that wants to mute has to
// select the entry and run the rule.
TEST_P(PanelMuteTyping, TypedTextUnmutesWhateverItSays)
{
    // Mute first; otherwise the alarms would be enabled anyway and the last check would prove
    // nothing.
    panel.userPickEntry(5, 0);
    ASSERT_FALSE(panel.comboBox(6).enabled);

    panel.userTypeText(5, GetParam().typed);

    EXPECT_EQ(panel.comboBox(5).index, -1) << "typing with the list closed selects nothing";
    EXPECT_EQ(panel.comboBox(5).text, GetParam().typed);
    expectAlarmsEnabled(true);
}

INSTANTIATE_TEST_SUITE_P(PanelTexts, PanelMuteTyping,
                         testing::Values(MuteTyping{"ExactEntry", "Yes"},
                                         MuteTyping{"LowerCaseEntry", "yes"},
                                         MuteTyping{"OtherEntry", "No"}, MuteTyping{"Empty", ""}),
                         [](const auto &info) { return std::string(info.param.name); });

struct OpenListTyping
{
    const char *name;
    int box;
    const char *typed;
    // Entry selected by the typing, or -1 when none is.
    int index;
};

void PrintTo(const OpenListTyping &c, std::ostream *os)
{
    *os << c.name;
}

class PanelOpenListTyping : public PanelRules, public testing::WithParamInterface<OpenListTyping>
{
};

// The search ignores case and takes the first match: in box 1, "1" selects entry 0 although "10"
// begins with it too, while "10" selects entry 9. The selection then drives the rule, but the
// field is not completed to the entry's text.
TEST_P(PanelOpenListTyping, SelectsTheFirstEntryBeginningWithTheTextAndRunsTheRule)
{
    const OpenListTyping &c = GetParam();
    // Box 9 starts disabled and would ignore both the pick and the typing. The cases for the other
    // boxes do not depend on this.
    enableOutletChoice();
    // Start from the other choice, so the rule has something to change.
    if (c.box == 5 || c.box == 9)
        panel.userPickEntry(c.box, c.index == 0 ? 1 : 0);

    // Without the third argument the list counts as closed, and typing selects nothing.
    panel.userTypeText(c.box, c.typed, ChoiceList::Open);

    EXPECT_EQ(panel.comboBox(c.box).index, c.index);
    EXPECT_EQ(panel.comboBox(c.box).text, c.typed) << "the field keeps what was typed";
    // Only index 0 mutes, so "x" and "Yess", which end at -1, enable the alarms just as "NO" does.
    if (c.box == 5)
        expectAlarmsEnabled(c.index != 0);
    // The outlet rule works the other way round: index 0 enables the section, and any other index
    // disables it.
    if (c.box == 9)
        expectOutletSectionEnabled(c.index == 0);
}

INSTANTIATE_TEST_SUITE_P(PanelTexts, PanelOpenListTyping,
                         testing::Values(OpenListTyping{"FirstLetter", 5, "y", 0},
                                         OpenListTyping{"SecondEntryUpperCase", 5, "NO", 1},
                                         OpenListTyping{"WholeEntryMixedCase", 5, "yEs", 0},
                                         OpenListTyping{"LongerThanAnyEntry", 5, "Yess", -1},
                                         OpenListTyping{"NoEntryBeginsSo", 5, "x", -1},
                                         OpenListTyping{"NothingTyped", 5, "", -1},
                                         OpenListTyping{"OneBeforeTen", 1, "1", 0},
                                         OpenListTyping{"Ten", 1, "10", 9},
                                         OpenListTyping{"OutletEnable", 9, "e", 0},
                                         OpenListTyping{"OutletDisable", 9, "dis", 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PanelRules, PickShowsTheEntryAlsoWhenItIsSelectedUnderTypedText)
{
    panel.userTypeText(5, "y", ChoiceList::Open);
    ASSERT_EQ(panel.comboBox(5).index, 0);
    ASSERT_EQ(panel.comboBox(5).text, "y");

    // A pick must write the entry's text even when the index does not change. select leaves the
    // text alone when asked for the current index, so it would not be enough here.
    panel.userPickEntry(5, 0);

    EXPECT_EQ(panel.comboBox(5).index, 0);
    EXPECT_EQ(panel.comboBox(5).text, "Yes");
    expectAlarmsEnabled(false);
}

TEST_F(PanelRules, OutletChoiceSwitchesTheSectionButNeverItself)
{
    enableOutletChoice();
    // These values are set before the rule runs and checked again at the end, after the section
    // has been switched on and off.
    panel.upDown(4).setPosition(250);
    panel.maskEdit(4).text = "250";
    panel.comboBox(12).select(0);

    panel.userPickEntry(9, 0);
    EXPECT_TRUE(panel.comboBox(9).enabled);
    expectOutletSectionEnabled(true);

    panel.userPickEntry(9, 1);
    EXPECT_TRUE(panel.comboBox(9).enabled);
    expectOutletSectionEnabled(false);

    panel.userPickEntry(9, 0);
    // Typed with the list closed, so the index becomes -1 and the section goes off although the
    // text says "Enable". ComboBox9 stays enabled, or the user could not turn the section on
    // again.
    panel.userTypeText(9, "Enable");
    EXPECT_EQ(panel.comboBox(9).index, -1);
    EXPECT_TRUE(panel.comboBox(9).enabled);
    expectOutletSectionEnabled(false);

    // Only enabled states changed.
    EXPECT_EQ(panel.upDown(4).position, 250);
    EXPECT_EQ(panel.maskEdit(4).text, "250");
    EXPECT_EQ(panel.comboBox(12).text, "Enable");
}

// An act on a disabled control is dropped without an error, and neither its text, its index nor
// its position changes. Only the spinner click reports this, by returning false.
TEST_F(PanelRules, DisabledControlsIgnoreTheUser)
{
    // At start the whole outlet section, ComboBox9 included, is disabled.
    panel.userPickEntry(9, 0);
    EXPECT_EQ(panel.comboBox(9).index, -1);
    expectOutletSectionEnabled(false);

    panel.userTypeText(10, "Enable");
    EXPECT_EQ(panel.comboBox(10).text, "Not read");
    panel.userEditText(4, "100");
    EXPECT_EQ(panel.maskEdit(4).text, "Not read");
    EXPECT_FALSE(panel.userClickSpinner(4, true));
    EXPECT_EQ(panel.upDown(4).position, 1);
    EXPECT_EQ(panel.maskEdit(4).text, "Not read");
}

struct SpinCase
{
    const char *name;
    int spinner;
    int start; // program-set position before the click
    bool up;
    // Expected result of the click: false when the position is already at the bound in that
    // direction.
    bool moves;
    const char *text; // the edit box afterwards
};

void PrintTo(const SpinCase &c, std::ostream *os)
{
    *os << c.name;
}

class PanelSpinnerRule : public PanelRules, public testing::WithParamInterface<SpinCase>
{
};

TEST_P(PanelSpinnerRule, ClickWritesThePositionOrDoesNothingAtTheBound)
{
    const SpinCase &c = GetParam();
    // Spinner 4 follows the outlet section, so ComboBox9 has to be made usable and set to "Enable"
    // before a click counts.
    if (c.spinner == 4) {
        enableOutletChoice();
        panel.userPickEntry(9, 0);
    }
    // setPosition writes no text, so an edit box that still shows "Not read" after the click
    // proves that the click wrote nothing.
    panel.upDown(c.spinner).setPosition(c.start);

    EXPECT_EQ(panel.userClickSpinner(c.spinner, c.up), c.moves);

    // One step per click: 300 down gives 299, and 600 up stays at 600.
    EXPECT_EQ(panel.upDown(c.spinner).position, c.start + (c.moves ? (c.up ? 1 : -1) : 0));
    EXPECT_EQ(panel.maskEdit(c.spinner).text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    PanelClicks, PanelSpinnerRule,
    testing::Values(SpinCase{"DelayUpFromStart", 3, 1, true, true, "2"},
                    SpinCase{"DelayDownAtMin", 3, 1, false, false, "Not read"},
                    SpinCase{"DelayDown", 3, 300, false, true, "299"},
                    SpinCase{"DelayUpToMax", 3, 599, true, true, "600"},
                    SpinCase{"DelayUpAtMax", 3, 600, true, false, "Not read"},
                    SpinCase{"TurnOnDownToZero", 4, 1, false, true, "0"},
                    SpinCase{"TurnOnDownAtMin", 4, 0, false, false, "Not read"},
                    SpinCase{"TurnOnUpToMax", 4, 3999, true, true, "4000"},
                    SpinCase{"TurnOnUpAtMax", 4, 4000, true, false, "Not read"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PanelRules, SpinnerContinuesFromItsOwnPositionNotFromTheText)
{
    panel.userEditText(3, "300");
    // The typed 300 is not taken over by the spinner. It still stands at 1, so a click up gives 2,
    // not 301.
    EXPECT_TRUE(panel.userClickSpinner(3, true));
    EXPECT_EQ(panel.maskEdit(3).text, "2");

    panel.userEditText(3, "Not a number");
    // Goes from 2 down to 1; a text that is no number does not hinder the click and is
    // overwritten.
    EXPECT_TRUE(panel.userClickSpinner(3, false));
    EXPECT_EQ(panel.maskEdit(3).text, "1");
}

TEST_F(PanelRules, ProgramMadeChangesRunNoRule)
{
    enableOutletChoice();

    // Until the rule is called, the box says "Yes" while the alarms are still enabled. The caller
    // has to close that gap itself.
    panel.comboBox(5).select(0);
    expectAlarmsEnabled(true);
    panel.ComboBox5Change(); // a caller that selects applies the rule itself
    expectAlarmsEnabled(false);
    // The choice is now "No", but the alarms stay disabled until the rule runs again.
    panel.comboBox(5).select(1);
    expectAlarmsEnabled(false);
    panel.comboBox(5).setText("Yes");
    expectAlarmsEnabled(false);

    // The box is usable here, so the section stays off because no rule ran, not because the box
    // was disabled.
    panel.comboBox(9).select(0);
    expectOutletSectionEnabled(false);

    panel.upDown(3).setPosition(10);
    panel.upDown(4).setPosition(10);
    EXPECT_EQ(panel.maskEdit(3).text, "Not read");
    EXPECT_EQ(panel.maskEdit(4).text, "Not read");
}

} // namespace
} // namespace pellix
