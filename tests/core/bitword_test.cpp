// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/codec/bitword.h"

#include "core/codec/unithextools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace pellix {
namespace {

// Checks the conversions between a register's hex text and its sixteen flags. The word text goes
// in through SplitBits, which fills the flags and returns the low twelve bits as a number;
// JoinBits packs the flags back into a number, and BuildTurnOnWord puts a delay into the low
// twelve bits and returns the word to send. The flags are the state these calls share, so a split
// has to come before a join or a build that should keep bits of the word read.
struct SplitCase
{
    const char *name;
    const char *word;
    std::uint16_t bits; // the flags expected, bit k = flag k
};

void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << c.name;
}

class BitWordSplit : public testing::TestWithParam<SplitCase>
{
};

TEST_P(BitWordSplit, RewritesAllSixteenFlags)
{
    const SplitCase &c = GetParam();
    BitWord w;
    // Stale flags from an earlier word, some of them holding 2, must all go.
    w.bits.fill(2);
    w.word = c.word;

    const std::int32_t low12 = w.SplitBits();

    // The flags are compared with exactly 0 or 1, so a 2 left over from the fill fails here,
    // although JoinBits would take it as set.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(w.bits[static_cast<std::size_t>(k)], (c.bits >> k) & 1u) << "flag " << k;
    EXPECT_EQ(low12, c.bits & 0x0FFF);
    EXPECT_EQ(w.word, c.word) << "splitting keeps the word text";
}

// The digits are read from the left and missing ones count as 0, so "8" gives 0x8000 and not
// 0x0008. A fifth digit is ignored ("12345" gives 0x1234), and a character that is no hex digit
// gives four clear flags but keeps its place ("G1H2" gives 0x0102).
INSTANTIATE_TEST_SUITE_P(
    BitWordWords, BitWordSplit,
    testing::Values(SplitCase{"TopAndBottom", "8001", 0x8001}, SplitCase{"AllSet", "FFFF", 0xFFFF},
                    SplitCase{"AllClear", "0000", 0x0000}, SplitCase{"Empty", "", 0x0000},
                    SplitCase{"LowerCase", "00ff", 0x00FF}, SplitCase{"TurnOnWord", "F0A0", 0xF0A0},
                    SplitCase{"ShortWord", "8", 0x8000}, SplitCase{"LongReply", "12345", 0x1234},
                    SplitCase{"ForeignCharacters", "G1H2", 0x0102}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BitWordSplit, TurnOnWordGivesItsDelay)
{
    BitWord turnOn;
    turnOn.word = "F0A0";
    EXPECT_EQ(turnOn.SplitBits(), 160);
    // F0A0 has the top four bits set, and A0 = 128 + 32 sets bits 7 and 5, which is the delay of
    // 160.
    for (int k : {15, 14, 13, 12, 7, 5})
        EXPECT_TRUE(turnOn.bit(k)) << k;
    EXPECT_EQ(turnOn.JoinBits(), 0xF0A0);
}

TEST(BitWordJoin, AnyNonzeroFlagCountsAsSet)
{
    BitWord w;
    EXPECT_EQ(w.JoinBits(), 0) << "a new word has every flag clear";
    w.bits.fill(1);
    EXPECT_EQ(w.JoinBits(), 65535);
    w.bits.fill(0);
    w.bits[3] = 2;
    w.bits[15] = 255;
    EXPECT_EQ(w.JoinBits(), 0x8008);
}

TEST(BitWordJoin, UnshownBitsTravelFromReadToSave)
{
    // A save rewrites only the shown flags (here R31's 0, 3 and 13).
    BitWord option;
    option.word = "5A5A";
    option.SplitBits();
    option.setBit(0, true);
    option.setBit(3, false);
    option.setBit(13, true);
    // Bit 0 turns the last digit A into B and clearing bit 3 makes it 3; bit 13 turns the first
    // digit 5 into 7. The middle A5 is untouched.
    EXPECT_EQ(option.JoinBits(), 0x7A53);
}

// BuildTurnOnWord: the delay text's number in bits 0..11, bits 12..15 as the
// last R42 split left them.
struct TurnOnCase
{
    const char *name;
    std::optional<std::string> splitFirst; // an R42 word read before the save
    const char *delayText;                 // what MaskEdit4 shows
    const char *expected;
};

void PrintTo(const TurnOnCase &c, std::ostream *os)
{
    *os << c.name;
}

class BitWordTurnOn : public testing::TestWithParam<TurnOnCase>
{
protected:
    // GoogleTest builds a new fixture for each case, so without a split the flags start clear and
    // bits 12..15 go out as 0.
    BitWord turnOn;
};

TEST_P(BitWordTurnOn, BuildsTheWordToSend)
{
    const TurnOnCase &c = GetParam();
    if (c.splitFirst) {
        turnOn.word = *c.splitFirst;
        turnOn.SplitBits();
    }

    const std::string built = BuildTurnOnWord(turnOn, c.delayText);

    EXPECT_EQ(built, c.expected);
    // The flags now hold what was built, so a later join agrees with it.
    EXPECT_EQ(hexTool().FormatHexWord(turnOn.JoinBits()), built);
}

// 300 is 0x12C, which lands behind the F kept from F0A0. A number outside 0..4095 becomes 0 and is
// not cut to twelve bits: 4097 would otherwise go out as F001. Text that stops being a number
// still gives what was read so far, so "12a" sends 12, or 00C.
INSTANTIATE_TEST_SUITE_P(
    BitWordAfterSplit, BitWordTurnOn,
    testing::Values(TurnOnCase{"Delay300", "F0A0", "300", "F12C"},
                    TurnOnCase{"LargestThatFits", "F0A0", "4095", "FFFF"},
                    TurnOnCase{"AboveLabelRangePasses", "F0A0", "4001", "FFA1"},
                    TurnOnCase{"TooLargeSendsZero", "F0A0", "4096", "F000"},
                    TurnOnCase{"TooLargeIsNotWrapped", "F0A0", "4097", "F000"},
                    TurnOnCase{"FarTooLargeSendsZero", "F0A0", "2147483647", "F000"},
                    TurnOnCase{"NegativeSendsZero", "F0A0", "-1", "F000"},
                    TurnOnCase{"NotReadSendsZero", "F0A0", "Not read", "F000"},
                    TurnOnCase{"Zero", "F0A0", "0", "F000"},
                    TurnOnCase{"LeadingBlank", "F0A0", " 300", "F12C"},
                    TurnOnCase{"HexText", "F0A0", "$FFF", "FFFF"},
                    TurnOnCase{"ErrorValueIsUsed", "F0A0", "12a", "F00C"},
                    TurnOnCase{"TopBitsMixed", "5FFF", "1", "5001"}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(BitWordWithoutSplit, BitWordTurnOn,
                         testing::Values(TurnOnCase{"Delay160", std::nullopt, "160", "00A0"},
                                         TurnOnCase{"Delay4000", std::nullopt, "4000", "0FA0"},
                                         TurnOnCase{"NotRead", std::nullopt, "Not read", "0000"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix
