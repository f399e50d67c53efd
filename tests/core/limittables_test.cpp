// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/panel/limittables.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace pellix {
namespace {

// Checks the tables of voltage limits offered for each nominal voltage, from the lookup by kind
// and voltage to the caption of each choice and the text that ends up in the limit box. Both
// parameterized tests on the full table look up the same row and then walk its four choices.
// Further tests cover voltages without a table, the list of nominal voltages itself, and the
// function that cuts the volts back out of a caption.
struct LimitCase
{
    const char *name;
    LimitKind kind;
    // One byte is enough because the highest nominal voltage is 240.
    std::uint8_t nominal;
    // Index 0 belongs to RadioButton1, and the same index in the array of written texts must hold
    // the volts of the same choice.
    std::array<const char *, 4> captions;
    std::array<const char *, 4> written; // what OK puts into the limit box
    // False only for the upper limits at 240 V, where the fourth choice of 312 V is still
    // captioned but must be reported as not enabled.
    bool lastEnabled;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; without it a failure would dump the raw bytes of the struct.
void PrintTo(const LimitCase &c, std::ostream *os)
{
    *os << c.name;
}

class LimitTables : public testing::TestWithParam<LimitCase>
{
};

TEST_P(LimitTables, OffersTheFourCaptionsOfTheNominalVoltage)
{
    const LimitCase &c = GetParam();
    const auto choices = LimitChoicesFor(c.kind, c.nominal);
    // This must be a fatal check, since the loop below dereferences the optional and an empty one
    // would be undefined behaviour.
    ASSERT_TRUE(choices.has_value());
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string caption = LimitCaption(choices->choices[i]);
        EXPECT_EQ(caption, c.captions[i]) << "RadioButton" << i + 1;
        // The width is fixed: the percentage is right-aligned in the first four columns, 27 blanks
        // follow, and the volts are right-aligned in the last three, which makes 34. Code that
        // takes the volts from the end of the caption relies on this.
        EXPECT_EQ(caption.size(), 34u) << "RadioButton" << i + 1;
    }
    EXPECT_EQ(choices->lastEnabled, c.lastEnabled);
}

// The box text is reached by two routes, straight from the number and by cutting the end off the
// caption, and both must agree to the character. For 95 V both give " 95" with its leading blank.
TEST_P(LimitTables, OkWritesTheVoltsAsShown)
{
    const LimitCase &c = GetParam();
    const auto choices = LimitChoicesFor(c.kind, c.nominal);
    ASSERT_TRUE(choices.has_value());
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(LimitBoxText(choices->choices[i].volts), c.written[i]) << "RadioButton" << i + 1;
        // What the box takes is what the caption ends with.
        EXPECT_EQ(LimitValueOf(LimitCaption(choices->choices[i])), c.written[i])
            << "RadioButton" << i + 1;
    }
}

// Percentages and volts are the units' own table, not computed: 24 % for the
// last upper 100 V choice, 136 V for 25 % of 110 V, halves rounded down for
// 110 V and up for 230 V; two-digit volts keep a blank in front.
INSTANTIATE_TEST_SUITE_P(
    LimitVoltages, LimitTables,
    testing::Values(
        LimitCase{"Upper100",
                  LimitKind::Upper,
                  100,
                  {"  10                           110", "  15                           115",
                   "  20                           120", "  24                           124"},
                  {"110", "115", "120", "124"},
                  true},
        LimitCase{"Upper110",
                  LimitKind::Upper,
                  110,
                  {"  10                           121", "  15                           126",
                   "  20                           132", "  25                           136"},
                  {"121", "126", "132", "136"},
                  true},
        LimitCase{"Upper220",
                  LimitKind::Upper,
                  220,
                  {"  15                           253", "  20                           264",
                   "  25                           275", "  30                           286"},
                  {"253", "264", "275", "286"},
                  true},
        LimitCase{"Upper230",
                  LimitKind::Upper,
                  230,
                  {"  15                           265", "  20                           276",
                   "  25                           288", "  30                           299"},
                  {"265", "276", "288", "299"},
                  true},
        LimitCase{"Upper240",
                  LimitKind::Upper,
                  240,
                  {"  15                           276", "  20                           288",
                   "  25                           300", "  30                           312"},
                  {"276", "288", "300", "312"},
                  false},
        LimitCase{"Lower100",
                  LimitKind::Lower,
                  100,
                  {"   5                            95", "  10                            90",
                   "  15                            85", "  20                            80"},
                  {" 95", " 90", " 85", " 80"},
                  true},
        LimitCase{"Lower110",
                  LimitKind::Lower,
                  110,
                  {"  10                            99", "  15                            93",
                   "  20                            88", "  25                            82"},
                  {" 99", " 93", " 88", " 82"},
                  true},
        LimitCase{"Lower220",
                  LimitKind::Lower,
                  220,
                  {"  15                           187", "  20                           176",
                   "  25                           165", "  30                           154"},
                  {"187", "176", "165", "154"},
                  true},
        LimitCase{"Lower230",
                  LimitKind::Lower,
                  230,
                  {"  15                           196", "  20                           184",
                   "  25                           173", "  30                           161"},
                  {"196", "184", "173", "161"},
                  true},
        LimitCase{"Lower240",
                  LimitKind::Lower,
                  240,
                  {"  15                           204", "  20                           192",
                   "  25                           180", "  30                           168"},
                  {"204", "192", "180", "168"},
                  true}),
    [](const auto &info) { return std::string(info.param.name); });

class LimitTablesUnknownVoltage : public testing::TestWithParam<int>
{
};

// An unknown voltage must give an empty result for both kinds, not the nearest table, and the
// separate yes-or-no test must agree with the lookup.
TEST_P(LimitTablesUnknownVoltage, OffersNoChoices)
{
    // The parameters lie between 0 and 255, so the cast loses nothing; the last check takes the
    // plain int.
    const auto nominal = static_cast<std::uint8_t>(GetParam());
    EXPECT_FALSE(LimitChoicesFor(LimitKind::Upper, nominal).has_value());
    EXPECT_FALSE(LimitChoicesFor(LimitKind::Lower, nominal).has_value());
    EXPECT_FALSE(IsNominalVoltage(GetParam()));
}

// The values include both ends of the byte range and the direct neighbours of 100, so a comparison
// by range instead of by exact value would show up. The prefix puts a letter before the number in
// the test name, as in "V99".
INSTANTIATE_TEST_SUITE_P(LimitVoltages, LimitTablesUnknownVoltage,
                         testing::Values(0, 1, 99, 101, 120, 200, 235, 255),
                         [](const auto &info) { return "V" + std::to_string(info.param); });

// Every voltage the "INPUT VOLTAGE" dialog offers has both tables, and nothing
// outside the list passes for a nominal voltage, however far out of a byte.
TEST(NominalVoltages, AreTheVoltagesWithLimitTables)
{
    EXPECT_EQ(NominalVoltagesText(), "100, 110, 220, 230, 240");
    // The argument replaces only the separator before the last voltage; the others stay commas.
    EXPECT_EQ(NominalVoltagesText(" or "), "100, 110, 220, 230 or 240");
    for (const std::uint8_t volts : kNominalVoltages) {
        // The cast to int makes the message show a number, because a std::uint8_t would be
        // streamed as a character.
        EXPECT_TRUE(IsNominalVoltage(volts)) << int(volts);
        EXPECT_TRUE(LimitChoicesFor(LimitKind::Upper, volts).has_value()) << int(volts);
        EXPECT_TRUE(LimitChoicesFor(LimitKind::Lower, volts).has_value()) << int(volts);
    }
    // Apart from -1, these values turn into nominal voltages when cut to fewer bits: 356 has the
    // low byte 100, -65306 has the low 16 bits 230, and the last one has the low 32 bits 240. The
    // test therefore fails if the argument is narrowed before it is compared.
    for (const std::int64_t volts : {std::int64_t{-1}, std::int64_t{100} + 256,
                                     std::int64_t{230} - 65536, std::int64_t{4294967296} + 240})
        EXPECT_FALSE(IsNominalVoltage(volts)) << volts;
}

struct ValueCase
{
    const char *name;
    const char *caption;
    const char *value;
};

void PrintTo(const ValueCase &c, std::ostream *os)
{
    *os << c.name;
}

class LimitValue : public testing::TestWithParam<ValueCase>
{
};

// The cut goes by position and does not look for digits, so a blank in front of two-digit volts
// stays and "RadioButton1" gives "on1".
TEST_P(LimitValue, TakesTheLastThreeCharactersAsTheyAre)
{
    EXPECT_EQ(LimitValueOf(GetParam().caption), GetParam().value);
}

// A caption of fewer than three characters comes back whole, and an empty one stays empty.
INSTANTIATE_TEST_SUITE_P(
    LimitCaptions, LimitValue,
    testing::Values(ValueCase{"TwoDigitVolts", "   5                            95", " 95"},
                    ValueCase{"ThreeDigitVolts", "  10                           110", "110"},
                    // No nominal voltage chosen: the captions were never filled.
                    ValueCase{"UnfilledCaption", "RadioButton1", "on1"},
                    ValueCase{"ShortCaption", "95", "95"}, ValueCase{"EmptyCaption", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix
