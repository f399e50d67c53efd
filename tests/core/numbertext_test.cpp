// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/codec/numbertext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace pellix {
namespace {

// Runs ReadNumberText and WriteNumberText over tables of texts and numbers. Each reading case is
// checked for its value, its error position and the agreement of ok() with that position, so a
// failed read has a defined value as well. Each writing case is used twice: the number must give
// the text, and the text must read back as the number.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct ReadCase
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within its table.
    const char *name;
    std::string text;
    std::int32_t value;
    // Counted from one, at the character that stopped the read; 0 means the whole text was read.
    // Text that ends after a sign gives its length plus one ("-" gives 2), but text that ends
    // after a hex prefix gives one more than that ("$" gives 3, "0x" gives 4).
    int errorPos;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. The quotes make leading and trailing blanks visible in a failure message.
void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

class NumberTextRead : public testing::TestWithParam<ReadCase>
{
};

TEST_P(NumberTextRead, GivesValueAndErrorPosition)
{
    const ReadCase &c = GetParam();
    const NumberText result = ReadNumberText(c.text);
    // On failure this is what was read so far. The sign is not applied when a character stops the
    // read: "-12a" gives 12 with position 4, not -12.
    EXPECT_EQ(result.value, c.value);
    EXPECT_EQ(result.errorPos, c.errorPos);
    EXPECT_EQ(result.ok(), c.errorPos == 0);
}

// What the UPS replies and the user types: plain numbers, blanks, trailing junk.
INSTANTIATE_TEST_SUITE_P(
    NumberTextDecimal, NumberTextRead,
    testing::Values(ReadCase{"NotRead", "Not read", 0, 1}, ReadCase{"LeadingBlank", " 95", 95, 0},
                    ReadCase{"ManyLeadingBlanks", "   4000", 4000, 0},
                    ReadCase{"TrailingLetter", "12a", 12, 3},
                    ReadCase{"TrailingBlank", "95 ", 95, 3}, ReadCase{"InnerBlank", "9 5", 9, 2},
                    ReadCase{"LeadingZeros", "007", 7, 0}, ReadCase{"Zero", "0", 0, 0},
                    ReadCase{"Plus", "+5", 5, 0}, ReadCase{"Minus", "-5", -5, 0},
                    ReadCase{"BlankThenMinus", "  -12", -12, 0}, ReadCase{"MinusZero", "-0", 0, 0},
                    ReadCase{"BlankAfterSign", "- 5", 0, 2}, ReadCase{"TwoSigns", "+-5", 0, 2},
                    ReadCase{"SignAfterDigit", "1-", 1, 2},
                    ReadCase{"NegativeThenLetter", "-12a", 12, 4},
                    ReadCase{"LeadingTab", "\t5", 0, 1}, ReadCase{"TrailingTab", "5\t", 5, 2},
                    ReadCase{"HighCharacter", "7\xE9", 7, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// Texts that end too early: the position points past the end.
INSTANTIATE_TEST_SUITE_P(
    NumberTextTruncated, NumberTextRead,
    testing::Values(ReadCase{"Empty", "", 0, 1}, ReadCase{"OneBlank", " ", 0, 2},
                    ReadCase{"BlanksOnly", "   ", 0, 4}, ReadCase{"MinusAlone", "-", 0, 2},
                    ReadCase{"PlusAlone", "+", 0, 2}, ReadCase{"BlanksThenMinus", "  -", 0, 4},
                    ReadCase{"DollarAlone", "$", 0, 3}, ReadCase{"XAlone", "x", 0, 3},
                    ReadCase{"ZeroXAlone", "0x", 0, 4}, ReadCase{"BlankThenZeroX", " 0X", 0, 5}),
    [](const auto &info) { return std::string(info.param.name); });

// A prefix is taken only with no sign before it. Eight digits fill all 32 bits and the result is
// signed, so $FFFFFFFF is -1. Leading zeros do not use up the eight digits; in $123456789 the
// ninth digit is refused at position 10 and the value stays 0x12345678.
INSTANTIATE_TEST_SUITE_P(
    NumberTextHex, NumberTextRead,
    testing::Values(
        ReadCase{"Dollar", "$1F", 31, 0}, ReadCase{"ZeroX", "0x1F", 31, 0},
        ReadCase{"ZeroUpperX", "0X1f", 31, 0}, ReadCase{"LowerX", "x1F", 31, 0},
        ReadCase{"UpperX", "Xff", 255, 0}, ReadCase{"BlankThenDollar", " $10", 16, 0},
        ReadCase{"EightDigitsAllSet", "$FFFFFFFF", -1, 0},
        ReadCase{"EightDigitsTopBit", "$80000000", kMin, 0},
        ReadCase{"EightDigitsMax", "0x7FFFFFFF", kMax, 0},
        ReadCase{"NineDigitsLeadingZero", "$0FFFFFFFF", -1, 0},
        ReadCase{"NinthDigit", "$123456789", 0x12345678, 10}, ReadCase{"NotAHexDigit", "$1G", 1, 3},
        ReadCase{"BlankAfterPrefix", "$ 1", 0, 2}, ReadCase{"SignAfterPrefix", "0x-1", 0, 3},
        ReadCase{"SignBeforePrefix", "-$5", 0, 2}, ReadCase{"PrefixAfterZeros", "00x1", 0, 3}),
    [](const auto &info) { return std::string(info.param.name); });

// 32-bit limits, and the check made before each further digit: a magnitude
// above 214748364 cannot take another digit, whatever that digit is.
INSTANTIATE_TEST_SUITE_P(
    NumberTextRange, NumberTextRead,
    testing::Values(ReadCase{"Max", "2147483647", kMax, 0},
                    ReadCase{"MaxPlusOne", "2147483648", kMin, 11},
                    ReadCase{"MaxPlusTwo", "2147483649", -2147483647, 11},
                    ReadCase{"Min", "-2147483648", kMin, 0},
                    // Every digit was read, so the sign applies to the magnitude.
                    ReadCase{"MinMinusOne", "-2147483649", kMax, 12},
                    ReadCase{"ElevenDigits", "21474836470", kMax, 11},
                    ReadCase{"ElevenDigitsNegative", "-21474836479", kMax, 12},
                    ReadCase{"TenthDigitRefused", "4294967295", 429496729, 10},
                    ReadCase{"LeadingZerosDoNotCount", "0000000002147483647", kMax, 0}),
    [](const auto &info) { return std::string(info.param.name); });

struct WriteCase
{
    const char *name;
    // 64 bits wide, but each value in the table must fit in 32 bits, or reading it back fails.
    std::int64_t value;
    std::string text;
};

void PrintTo(const WriteCase &c, std::ostream *os)
{
    *os << c.name;
}

class NumberTextWrite : public testing::TestWithParam<WriteCase>
{
};

TEST_P(NumberTextWrite, WritesPlainDecimal)
{
    EXPECT_EQ(WriteNumberText(GetParam().value), GetParam().text);
}

// Reads the expected text rather than the writer's output, so an error in the writer cannot hide
// one in the reader.
TEST_P(NumberTextWrite, ReadsBackAsTheSameValue)
{
    const NumberText back = ReadNumberText(GetParam().text);
    EXPECT_TRUE(back.ok());
    EXPECT_EQ(back.value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    NumberTextValues, NumberTextWrite,
    testing::Values(WriteCase{"Zero", 0, "0"}, WriteCase{"One", 1, "1"}, WriteCase{"Ten", 10, "10"},
                    WriteCase{"SpinnerMax", 4000, "4000"}, WriteCase{"MinusOne", -1, "-1"},
                    WriteCase{"Negative", -600, "-600"}, WriteCase{"Max", kMax, "2147483647"},
                    WriteCase{"Min", kMin, "-2147483648"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix
