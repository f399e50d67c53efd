// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/codec/numbertext.h"
#include "core/link/exchange.h"

using namespace pellix;

namespace {

// The exchange table alone: the register state and the panel it reads and
// writes, with no port, timer or box behind it.
struct Rig
{
    // Carries what one step leaves for another: decoding R34 decides whether R42 is taken, and the
    // words read supply the bits and tenths that a later build sends back. A test that needs this
    // has to decode first, on the same Rig.
    RegisterState regs;
    PanelModel panel;

    // Handles one reply line as the link would. The row pointer is used unchecked, so the step
    // must be 0 to 8; outside that ExchangeRowFor returns null.
    ReplyVerdict decode(int step, std::string_view line)
    {
        return ExchangeRowFor(step)->decode(regs, panel, line);
    }
    // Returns the set command for the step from the registers and the panel as they stand, or
    // nullopt when there is nothing to send.
    std::optional<std::string> build(int step) { return ExchangeRowFor(step)->build(regs, panel); }
};

TEST(ExchangeTable, NoRowOutsideStepsZeroToEight)
{
    for (int step : {0, 8})
        EXPECT_NE(ExchangeRowFor(step), nullptr) << step;
    for (int step : {-1, 9, 255})
        EXPECT_EQ(ExchangeRowFor(step), nullptr) << step;
}

TEST(ExchangeModel, TheVerdictLeavesTheActingToTheLink)
{
    Rig rig;
    // The accepted reply has a small l in "SIl"; the same text with a capital L is the wrong model
    // two lines on, so the comparison minds the case.
    EXPECT_EQ(rig.decode(0, "PELLIX SIl 2000"), ReplyVerdict::Accepted);
    EXPECT_EQ(rig.regs.ModelReply, "PELLIX SIl 2000");
    EXPECT_EQ(rig.decode(0, "PELLIX SIL 2000"), ReplyVerdict::WrongModel);
    EXPECT_EQ(rig.regs.ModelReply, "PELLIX SIL 2000") << "a wrong model's reply is kept too";
    EXPECT_EQ(rig.decode(1, "0898"), ReplyVerdict::Accepted) << "only step 0 can refuse";
}

// --- Decoding -------------------------------------------------------------

struct DecodeCase
{
    const char *name;
    int step;
    std::string reply;
    // For step 4 the test looks at ComboBox1 whatever is given here.
    int box;          // MaskEdit (step 1..3) or ComboBox (step 4) to look at
    std::string text; // its text afterwards
    // Not looked at for steps 1 and 2, whose cases give 0.
    int index;        // ComboBox1's index (step 4), or UpDown3's position (step 3)
};

class ExchangeDecode : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(ExchangeDecode, ReplyShowsInPanel)
{
    const auto &c = GetParam();
    Rig rig;
    // Without this, a reply that matches no entry could not be told from one that leaves the old
    // selection standing: index 4 has to become -1.
    rig.panel.comboBox(1).select(4); // an earlier read had selected "5"
    rig.decode(c.step, c.reply);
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

// Limits come in tenths of a volt as hex and are shown in whole volts, the rest cut off: 0898 is
// 2200 and shows 220, and so does 0899. "08" is filled up on the right to 0800, 2048, and shows
// 204. The delay text stays as received while the spin position is held within 1..600. The
// tolerance is halved towards zero (7 gives 3, -3 gives -1); a result with no entry, such as 12
// from 25, is shown as text with index -1.
INSTANTIATE_TEST_SUITE_P(Steps, ExchangeDecode,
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

// One Rig takes three replies in a row, because the change between them is what counts: the mute
// word disables the alarm boxes, and the next ordinary word has to enable them again.
TEST(ExchangeDecodeBits, MuteWordAndBackAgain)
{
    Rig rig;
    rig.decode(6, "00FF");
    EXPECT_EQ(rig.panel.comboBox(5).text, "Yes");
    for (int n : {6, 7, 8}) {
        EXPECT_EQ(rig.panel.comboBox(n).text, "No");
        EXPECT_FALSE(rig.panel.comboBox(n).enabled);
    }
    // 1A00 sets bits 12, 11 and 9, one for each of the three alarm boxes.
    rig.decode(6, "1A00");
    EXPECT_EQ(rig.panel.comboBox(5).text, "No");
    for (int n : {6, 7, 8}) {
        EXPECT_EQ(rig.panel.comboBox(n).text, "Yes");
        EXPECT_TRUE(rig.panel.comboBox(n).enabled);
    }
    rig.decode(6, "00ff"); // lower case is not the mute word
    EXPECT_EQ(rig.panel.comboBox(5).text, "No");
    EXPECT_EQ(rig.panel.comboBox(6).text, "No");
}

TEST(ExchangeDecodeBits, OutletSectionOnlyWithBit15)
{
    Rig rig;
    // 3F00 sets bits 8..13 but not bit 15, so the choices are there and still must not be shown.
    // R34 is decoded before R42 because its bit 15 decides whether the R42 reply is taken at all;
    // here 0064 is dropped and the stored word stays empty.
    rig.decode(7, "3F00");
    rig.decode(8, "0064");
    EXPECT_FALSE(rig.panel.comboBox(9).enabled);
    EXPECT_FALSE(rig.panel.maskEdit(4).enabled);
    EXPECT_EQ(rig.panel.comboBox(9).text, "Not read");
    EXPECT_EQ(rig.panel.maskEdit(4).text, "Not read");
    EXPECT_EQ(rig.regs.TurnOn.word, "");

    // 8100 has bits 15 and 8: the section opens, box 9 shows "Enable" from bit 8, and boxes 10 to
    // 14 show "Disable". R42 now counts, and 0064 shows as 100.
    rig.decode(7, "8100");
    rig.decode(8, "0064");
    EXPECT_TRUE(rig.panel.comboBox(9).enabled);
    EXPECT_EQ(rig.panel.comboBox(9).text, "Enable");
    for (int n = 10; n <= 14; ++n) {
        EXPECT_EQ(rig.panel.comboBox(n).text, "Disable") << n;
        EXPECT_TRUE(rig.panel.comboBox(n).enabled) << n;
    }
    EXPECT_EQ(rig.panel.maskEdit(4).text, "100");
    EXPECT_EQ(rig.panel.upDown(4).position, 100);
}

// --- Building set commands ------------------------------------------------

// R34's bits 8..13 come from the outlet boxes only where a read showed them;
// a unit without outlet management gets its word back as read, whatever the
// boxes hold (here an earlier unit's choices).
TEST(ExchangeBuild, OutletWordAsReadWithoutOutletManagement)
{
    Rig rig;
    EXPECT_EQ(rig.build(7), "R34=0000") << "before any read, from the boxes";
    rig.decode(7, "8100");
    rig.panel.userPickEntry(10, 0);
    // Entry 0 of box 10 is "Enable" and sets bit 9, so 8100 becomes 8300; bit 15, which no box
    // shows, comes from the word read.
    EXPECT_EQ(rig.build(7), "R34=8300");

    rig.decode(7, "3f00 "); // another unit: no outlet management
    // The choice made in box 10 for the earlier unit is still in the panel and must not reach this
    // word. The reply had small letters and a blank at its end; the command is written anew from
    // the bits.
    EXPECT_EQ(rig.build(7), "R34=3F00");
    rig.decode(7, "0000");
    EXPECT_EQ(rig.build(7), "R34=0000") << "bits 8..13 clear stay clear";
}

TEST(ExchangeBuild, UnshownAlarmBitsTravelAfterMuteWord)
{
    Rig rig;
    rig.decode(6, "00FF");
    rig.panel.userPickEntry(5, 1);
    for (int n : {6, 7, 8})
        rig.panel.userPickEntry(n, 0);
    // The high byte 1A comes from the three alarms just picked, the low byte FF from the flags
    // that the mute word left behind. The mute word is thus a special value to the window, but its
    // bits are kept like those of any other read.
    EXPECT_EQ(rig.build(6), "R28=1AFF");
}

struct SetCase
{
    const char *name;
    int step;
    int box;
    std::string text;
    std::string sent; // empty: nothing sent
};

class ExchangeSetCommand : public ::testing::TestWithParam<SetCase>
{
};

TEST_P(ExchangeSetCommand, BuildsFromPanel)
{
    const auto &c = GetParam();
    Rig rig;
    // Set directly with no read before it, so there is no word as read to fall back on and the
    // command comes from the text alone.
    rig.panel.maskEdit(c.box).text = c.text;
    const auto built = rig.build(c.step);
    if (c.sent.empty()) {
        EXPECT_EQ(built, std::nullopt);
    } else {
        EXPECT_EQ(built, c.sent);
    }
}

// Volts go out as tenths in hex: 220 is 2200, 0898. The largest is 6553, since 6554 gives 65540,
// more than the 65535 that four digits hold. A blank in front is accepted and one behind is not,
// and "$" starts a hex number ($DC is 220). The delay is sent in decimal with leading zeros gone,
// and no range is checked here: 0 and -5 go out as they are.
INSTANTIATE_TEST_SUITE_P(Texts, ExchangeSetCommand,
                         ::testing::Values(SetCase{"Upper220", 1, 1, "220", "R5=0898"},
                                           SetCase{"UpperLargestThatFits", 1, 1, "6553", "R5=FFFA"},
                                           // What R5 cannot hold is not wrapped into another value.
                                           SetCase{"Upper6554DoesNotFit", 1, 1, "6554", ""},
                                           SetCase{"Upper7000DoesNotFit", 1, 1, "7000", ""},
                                           SetCase{"UpperMinus1DoesNotFit", 1, 1, "-1", ""},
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

// With no entry selected, the value comes from the last decode and is doubled again: 25 was halved
// to 12 and goes back as 24, -3 became -1 and goes back as -2. A picked entry takes over from then
// on; entry 0 stands for 1 and sends 2.
TEST(ExchangeSetCommandTolerance, NoSelectionKeepsLastValue)
{
    Rig rig;
    EXPECT_EQ(rig.build(4), "F%=0") << "nothing decoded yet";
    rig.decode(4, "25");
    EXPECT_EQ(rig.build(4), "F%=24") << "12, no entry selected";
    rig.decode(4, "-3");
    EXPECT_EQ(rig.build(4), "F%=-2");
    rig.panel.userPickEntry(1, 0);
    EXPECT_EQ(rig.build(4), "F%=2");
}

TEST(ExchangeSetCommandTurnOn, OnlyWhenTurnOnControlEnabled)
{
    Rig rig;
    rig.decode(7, "8100");
    rig.decode(8, "F0A0");
    // Set after the decode, which writes this box itself. 300 is 12C, and the F in front is kept
    // from the F0A0 read.
    rig.panel.maskEdit(4).text = "300";
    EXPECT_EQ(rig.build(8), "R42=F12C");
    // Entry 1 is "Disable": with turn-on control off, R42 is left out of the save although the box
    // still holds a valid delay.
    rig.panel.userPickEntry(9, 1);
    EXPECT_EQ(rig.build(8), std::nullopt);
}

// The step is stricter than BuildTurnOnWord, which would send a delay of 0 for 4096 and 12 for
// "12a". Here such a text gives no command, and 4095, the largest twelve bits hold, is the last to
// pass.
TEST(ExchangeSetCommandTurnOn, NothingTheTwelveBitsCannotHold)
{
    Rig rig;
    rig.decode(7, "8100");
    rig.decode(8, "F0A0");
    for (const char *text : {"4096", "5000", "70000", "-1", "12a"}) {
        rig.panel.maskEdit(4).text = text;
        EXPECT_EQ(rig.build(8), std::nullopt) << text << " would go out as another delay";
    }
    rig.panel.maskEdit(4).text = "4095";
    EXPECT_EQ(rig.build(8), "R42=FFFF");
}

// A limit left as the read showed it goes back as the word read, tenths and
// all; a limit the user changed is built from the volts shown.
struct AsReadCase
{
    const char *name;
    std::string reply; // R5 as read
    std::string typed; // empty: left as read
    std::string sent;
};

class ExchangeLimitAsRead : public ::testing::TestWithParam<AsReadCase>
{
};

TEST_P(ExchangeLimitAsRead, GoesBackAsRead)
{
    const auto &c = GetParam();
    Rig rig;
    rig.decode(1, c.reply);
    // An empty text means no edit at all, not an edit to an empty box.
    if (!c.typed.empty())
        rig.panel.userEditText(1, c.typed);
    EXPECT_EQ(rig.build(1), c.sent);
}

// 0B45 is 2885 and shows 288, so the 5 tenths live in the word read alone. Whether the limit was
// changed is judged by its text: typing 288 again still sends 0B45, while "0288" counts as a
// change and sends 2880, 0B40. FFFF shows 6553 and would come back as FFFA if it were built from
// the volts.
INSTANTIATE_TEST_SUITE_P(
    Limits, ExchangeLimitAsRead,
    ::testing::Values(AsReadCase{"TenthsKept", "0B45", "", "R5=0B45"},
                      AsReadCase{"ReadTextAgainKeepsTenths", "0B45", "288", "R5=0B45"},
                      AsReadCase{"ChangedIsWholeVolts", "0B45", "290", "R5=0B54"},
                      AsReadCase{"SameVoltsOtherTextIsAChange", "0B45", "0288", "R5=0B40"},
                      AsReadCase{"LowerCaseReplyGoesBackUpperCase", "0b45", "", "R5=0B45"},
                      AsReadCase{"TopOfTheRegister", "FFFF", "", "R5=FFFF"}),
    [](const auto &info) { return std::string(info.param.name); });

// Each limit keeps its own word: reading R4 after R5 must not replace the tenths of R5. 06C7 is
// 1735 and shows 173; built from the volts it would go back as 06C2.
TEST(ExchangeLimitAsRead, BothLimitsOfAUnitHoldingTenths)
{
    Rig rig;
    rig.decode(1, "0B45");
    rig.decode(2, "06C7");
    EXPECT_EQ(rig.panel.maskEdit(1).text, "288");
    EXPECT_EQ(rig.panel.maskEdit(2).text, "173");
    EXPECT_EQ(rig.build(1), "R5=0B45");
    EXPECT_EQ(rig.build(2), "R4=06C7");
}

// --- What a read-back shows -------------------------------------------------

TEST(ExchangeReadBack, ShowsWhatTheWindowShowsOrNot)
{
    Rig rig;
    rig.decode(1, "0B45");
    rig.decode(3, "120");
    rig.decode(4, "6");
    rig.decode(6, "1A00");
    // 8D41 has bit 15 set, which the R42 decode on the next line needs in order to be taken.
    rig.decode(7, "8D41");
    rig.decode(8, "F05A");
    // Captures the Rig by reference, so the calls after each edit below judge the panel as it is
    // then.
    const auto shows = [&](int step, std::string_view back) {
        return ReadBackShowsPanel(step, rig.regs, rig.panel, back);
    };
    EXPECT_TRUE(shows(1, "0B40")) << "288 either way";
    // 0B54 is 2900 and would show 290, while the window shows 288.
    EXPECT_FALSE(shows(1, "0B54"));
    EXPECT_TRUE(shows(3, "120 ")) << "read as 120, as a read reads it";
    EXPECT_FALSE(shows(3, "NK"));
    EXPECT_FALSE(shows(3, "OK"));
    EXPECT_TRUE(shows(4, "6"));
    EXPECT_FALSE(shows(4, "10"));
    EXPECT_TRUE(shows(8, "F05A"));
    EXPECT_FALSE(shows(8, "F05B"));

    // A box whose text is not its entry's: the read-back of the value sent
    // (6, from the index kept behind the typed text) is not what it shows.
    rig.panel.userTypeText(1, "5");
    EXPECT_FALSE(shows(4, "6"));

    // Muted, only the mute choice counts; unmuted, every alarm does.
    EXPECT_TRUE(shows(6, "1A00"));
    EXPECT_FALSE(shows(6, "00FF")) << "the unit stays muted, the window says it is not";
    rig.panel.userPickEntry(5, 0);
    // Now that the window is muted, the mute word matches without a look at the alarm boxes, whose
    // choices it would not carry.
    EXPECT_TRUE(shows(6, "00FF"));
    EXPECT_FALSE(shows(6, "1A00"));
}

// The read-back is judged in place, without a read into a panel of its own;
// the judgement must still be what such a read would show. A read decoded
// into a copy of the panel is the yardstick here, for every step, over
// replies a unit may give and panels a save may start from, judged against
// the panel itself and against what it showed when the save took it.
bool ShownByARead(int step, const RegisterState &registers, const PanelModel &panel,
                  std::string_view back)
{
    // A refusal is ruled out before decoding, since the decoder would make some value of the
    // letters: NK would read as a word or number 0 and could match a panel that shows 0. Steps 0
    // and 9 have no value to show either.
    if (step < 1 || step > 8 || back == "NK")
        return false;
    // Decoding writes to both the registers and the panel, so it works on copies and the caller's
    // Rig is the same for the next reply.
    RegisterState regs = registers;
    PanelModel read = panel;
    ExchangeRowFor(step)->decode(regs, read, back);
    // The controls the step's read writes; muted, not the alarms' own.
    const RegisterRow &row = kRegisterRows[static_cast<std::size_t>(step)];
    // The register's row tells which controls to compare: number boxes go to one list, choice
    // boxes to the other, because they are compared by different rules.
    std::vector<int> edits;
    std::vector<int> choices;
    if (row.field)
        (row.field->kind == FieldKind::Number ? edits : choices).push_back(row.field->control);
    if (row.muteBox != 0)
        choices.push_back(row.muteBox);
    // Index 0 of the mute box means muted. It is taken from the panel under test and not from the
    // copy, because what the window says decides which boxes count. Rows without a mute box have
    // their bit choices compared in any case.
    if (row.muteBox == 0 || panel.comboBox(row.muteBox).index != 0)
        for (const BitChoice &c : row.bitChoices)
            choices.push_back(c.box);
    for (int n : edits) {
        const NumberText shown = ReadNumberText(read.maskEdit(n).text);
        // An error at position 1 means that no number could be read at all, which rules the reply
        // out. An error further on is let through, so "120 " counts as 120. Values are compared
        // and not texts, so "060" equals 60.
        if (shown.errorPos == 1 || shown.value != ReadNumberText(panel.maskEdit(n).text).value)
            return false;
    }
    for (int n : choices) {
        const ChoiceBox &a = read.comboBox(n);
        const ChoiceBox &b = panel.comboBox(n);
        // Equal entries are enough while one is selected. With -1 on both sides the text has to
        // decide, since different values without an entry all have that index.
        if (a.index != b.index || (a.index < 0 && a.text != b.text))
            return false;
    }
    return true;
}

TEST(ExchangeReadBack, JudgedInPlaceAsAReadIntoThePanelWouldShowIt)
{
    // Replies meant for one step are also tried on the others, along with refusals, an empty line,
    // and numbers cut short, so that both ways of judging must agree on nonsense too.
    const char *const replies[] = {"0B45", "0B40", "06C2", "120",  "120 ", "060",  "6",    "7",
                                   "20",   "21",   "0",    "2409", "0000", "FFFF", "1A00", "00FF",
                                   "00ff", "8D41", "0D41", "BF00", "F05A", "F000", "NK",   "OK",
                                   "",     "zz",   "-4",   "x",    "0x"};
    // Each start is kept with a name for the failure message. The Rigs are stored by value, so
    // later changes to one do not reach another.
    std::vector<std::pair<const char *, Rig>> starts;
    starts.emplace_back("a panel not read yet", Rig{});
    Rig read;
    // The first element spells out std::pair so that the type of the list can be deduced from it.
    // Step 7 has to stay ahead of step 8, which is taken only with outlet management.
    for (auto [step, line] : {std::pair{1, "0B45"},
                              {2, "06C2"},
                              {3, "120"},
                              {4, "6"},
                              {5, "2409"},
                              {6, "1A00"},
                              {7, "8D41"},
                              {8, "F05A"}})
        read.decode(step, line);
    read.panel.ComboBox9Change();
    starts.emplace_back("read from a unit with outlet management", read);
    Rig edited = read;
    edited.panel.userTypeText(1, "5");
    // "OK" in the delay box, and "x" in the turn-on box below, are texts without a number: the
    // judgement has to cope with a panel that holds nonsense as well as with such a reply.
    edited.panel.userEditText(3, "OK");
    edited.panel.userEditText(4, "x");
    edited.panel.userPickEntry(5, 0);
    edited.panel.userTypeText(10, "maybe");
    starts.emplace_back("edited: typed texts, muted alarms", edited);
    // Here R34 is 0D41, with bit 15 clear, and the alarms are muted by 00FF. Steps 2, 3, 5 and 8
    // are not read, so this start mixes read and unread controls.
    Rig plain;
    for (auto [step, line] : {std::pair{1, "0898"}, {4, "21"}, {6, "00FF"}, {7, "0D41"}})
        plain.decode(step, line);
    plain.panel.userTypeText(1, "");
    starts.emplace_back("a unit without outlet management", plain);

    for (const auto &[what, rig] : starts) {
        ShownValues saved;
        saved.take(edited.panel); // taken again: what an earlier save left goes
        saved.take(rig.panel);
        // Runs one step past each end of the registers, to 0 and 9, where both forms must answer
        // false and must not reach for a row that is not there.
        for (int step = 0; step <= 9; ++step)
            for (const char *back : replies) {
                // Worked out once from the live panel and used for both checks: the values taken
                // into ShownValues have to give the same answer as the panel they were taken from.
                const bool expected = ShownByARead(step, rig.regs, rig.panel, back);
                EXPECT_EQ(ReadBackShowsPanel(step, rig.regs, rig.panel, back), expected)
                    << what << ", step " << step << ", \"" << back << "\"";
                EXPECT_EQ(ReadBackShowsPanel(step, rig.regs, saved, back), expected)
                    << what << " as saved, step " << step << ", \"" << back << "\"";
            }
    }
}

// A read-back reply holds what was sent when a read would show that value.
struct ReadBackCase
{
    int step;
    // The whole command as it was sent; the value to compare is what follows the "=". "Xw" at step
    // 0 carries no value, so no reply matches it.
    const char *sent;
    const char *back;
    bool matches;
};

class SavedValue : public ::testing::TestWithParam<ReadBackCase>
{
};

// Number steps compare values: "060" matches TD=60, and "xA" matches F%=10 because x starts a hex
// number. At least one digit is needed: "00x" is read as 0, but a lone "x" or "-" is no number and
// must not match TD=0.
TEST_P(SavedValue, IsReadBackAsTheReadReadsIt)
{
    const auto &c = GetParam();
    EXPECT_EQ(SavedValueMatches(c.step, c.sent, c.back), c.matches)
        << c.sent << " read back as \"" << c.back << "\"";
}

// A word step needs four hex digits, in either case, and ignores what follows them, such as a
// blank or stray bytes. "OK" and an empty reply must not match R31=0000, although a split would
// turn both into clear flags; "0B4" fails too, although a split would fill it up to 0B40.
INSTANTIATE_TEST_SUITE_P(
    Replies, SavedValue,
    ::testing::Values(
        ReadBackCase{1, "R5=0B40", "0B40", true}, ReadBackCase{1, "R5=0B40", "0b40", true},
        ReadBackCase{1, "R5=0B40", "0B40 ", true}, ReadBackCase{1, "R5=0B40", "0B40\x80\xFF", true},
        ReadBackCase{1, "R5=0B40", "0B41", false}, ReadBackCase{1, "R5=0B40", "0B4", false},
        ReadBackCase{5, "R31=0000", "OK", false}, ReadBackCase{5, "R31=0000", "NK", false},
        ReadBackCase{5, "R31=0000", "", false}, ReadBackCase{3, "TD=60", "060", true},
        ReadBackCase{3, "TD=60", "60 ", true}, ReadBackCase{3, "TD=60", " 60", true},
        ReadBackCase{3, "TD=60", "61", false}, ReadBackCase{3, "TD=0", "NK", false},
        ReadBackCase{3, "TD=0", "", false}, ReadBackCase{4, "F%=6", "6 ", true},
        ReadBackCase{4, "F%=6", "6\x80\xFF", true}, ReadBackCase{4, "F%=0", "OK", false},
        ReadBackCase{0, "Xw", "OK", false}));

// Replies that end where the number reader still expected a character (a
// sign or a hex prefix with nothing after it): the check stays inside the
// reply, and only digits make a number.
INSTANTIATE_TEST_SUITE_P(
    CutShort, SavedValue,
    ::testing::Values(ReadBackCase{3, "TD=0", "x", false}, ReadBackCase{3, "TD=0", "X", false},
                      ReadBackCase{3, "TD=0", "$", false}, ReadBackCase{3, "TD=0", "0x", false},
                      ReadBackCase{3, "TD=0", "0X", false}, ReadBackCase{3, "TD=0", " x", false},
                      ReadBackCase{3, "TD=0", "  0x", false}, ReadBackCase{3, "TD=0", "-", false},
                      ReadBackCase{3, "TD=0", "+", false}, ReadBackCase{3, "TD=0", " ", false},
                      ReadBackCase{3, "TD=0", "", false}, ReadBackCase{3, "TD=0", "0", true},
                      ReadBackCase{3, "TD=0", "00x", true}, ReadBackCase{4, "F%=10", "xA", true},
                      ReadBackCase{4, "F%=10", "0xA", true}, ReadBackCase{4, "F%=0", "x", false}));

} // namespace
