// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/codec/unithextools.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace pellix {
namespace {

// Checks the conversion between 16-bit words and four-digit hexadecimal text, first for the whole
// range and then through tables of named cases, and the single-digit helpers for every byte value.
// These tests share one constant object, so what they call must be callable on a const object. The
// remaining tests follow a global pointer through the life of the scope object that installs and
// removes it, and their fixture requires the pointer to be null before and after each test.
const THexTool kTool;

TEST(HexTool, FormatAndParseAreInverseOverTheWholeWordRange)
{
    // The counter is wider than the word under test; a 16-bit counter would wrap from 65535 to 0
    // and the loop would not end.
    for (unsigned v = 0; v <= 0xFFFF; ++v) {
        const auto value = static_cast<std::uint16_t>(v);
        const std::string text = kTool.FormatHexWord(value);
        ASSERT_EQ(text.size(), 4u) << v;
        for (char c : text)
            ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'))
                << v << " gave " << text;
        ASSERT_EQ(kTool.ParseHexWord(text), value) << text;

        // The formatter writes capitals only, so the lower-case form has to be made here to show
        // that parsing ignores case.
        std::string lower = text;
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_EQ(kTool.ParseHexWord(lower), value) << lower;
    }
}

struct FormatCase
{
    const char *name;
    std::uint16_t value;
    const char *text;
};

void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}

class HexToolFormat : public testing::TestWithParam<FormatCase>
{
};

TEST_P(HexToolFormat, WritesFourUpperCaseDigits)
{
    EXPECT_EQ(kTool.FormatHexWord(GetParam().value), GetParam().text);
}

// Leading zeroes are kept so the text has a fixed width: 2200 is 8*256 + 9*16 + 8 and gives
// "0898".
INSTANTIATE_TEST_SUITE_P(
    HexToolWords, HexToolFormat,
    testing::Values(FormatCase{"Zero", 0, "0000"}, FormatCase{"Fifteen", 15, "000F"},
                    FormatCase{"LowByte", 255, "00FF"}, FormatCase{"UpperLimit220", 2200, "0898"},
                    FormatCase{"TopDigitOnly", 4096, "1000"}, FormatCase{"Letters", 0xABCD, "ABCD"},
                    FormatCase{"AllSet", 65535, "FFFF"}),
    [](const auto &info) { return std::string(info.param.name); });

struct ParseCase
{
    const char *name;
    std::string text;
    std::uint16_t value;
};

// Quotes make blanks and the empty text visible in a failure message.
void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

class HexToolParse : public testing::TestWithParam<ParseCase>
{
};

// A character that is no hex digit counts as zero but keeps its place: "G1H2" reads as 0102, which
// is 258. Missing characters count as zeroes on the right, so "ABC" reads as ABC0, which is 43968.
TEST_P(HexToolParse, ReadsTheFirstFourCharactersLeniently)
{
    EXPECT_EQ(kTool.ParseHexWord(GetParam().text), GetParam().value);
}

// The text with a NUL needs its explicit length of 4, or the string would end at the NUL. Its
// literal is split because "\023" would be read as one octal escape.
INSTANTIATE_TEST_SUITE_P(
    HexToolTexts, HexToolParse,
    testing::Values(ParseCase{"Plain", "0898", 2200}, ParseCase{"LowerCase", "00ff", 255},
                    ParseCase{"UpperCase", "00FF", 255}, ParseCase{"MixedCase", "aBcD", 0xABCD},
                    ParseCase{"OnlyFourCount", "12345", 4660},
                    ParseCase{"ShortPadsOnTheRight", "ABC", 43968},
                    ParseCase{"OneDigit", "1", 4096}, ParseCase{"Empty", "", 0},
                    ParseCase{"ForeignCharactersAreZero", "G1H2", 258},
                    ParseCase{"PrefixIsNotSkipped", "0x1F", 31},
                    ParseCase{"BlanksAreZero", " 1 2", 0x0102},
                    ParseCase{"NulIsZero",
                              std::string("1\0"
                                          "23",
                                          4),
                              0x1023},
                    ParseCase{"ReplyWithLineEnd", "00FF\r", 255}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HexTool, HexDigitCharCoversEveryByte)
{
    const std::string_view digits = "0123456789ABCDEF";
    for (unsigned d = 0; d <= 255; ++d) {
        // Values from 16 up give the NUL character, not the digit '0'.
        const char expected = d < 16 ? digits[d] : '\0';
        EXPECT_EQ(kTool.HexDigitChar(static_cast<std::uint8_t>(d)), expected) << d;
    }
}

TEST(HexTool, HexDigitValueCoversEveryByte)
{
    const std::string_view upper = "0123456789ABCDEF";
    const std::string_view lower = "0123456789abcdef";
    for (int code = 0; code <= 255; ++code) {
        const char c = static_cast<char>(code);
        std::uint8_t expected = 0;
        // A character found in neither list keeps the expected 0, the same result as for '0'
        // itself, so the value alone does not tell them apart.
        if (const auto i = upper.find(c); i != std::string_view::npos)
            expected = static_cast<std::uint8_t>(i);
        else if (const auto j = lower.find(c); j != std::string_view::npos)
            expected = static_cast<std::uint8_t>(j);
        EXPECT_EQ(kTool.HexDigitValue(c), expected) << "code " << code;
    }
}

// The global is null outside a window's life; each test starts and must end
// that way, or it would leak into the link tests.
class HexToolLifetimeTest : public testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a leftover
    // global.
    void SetUp() override { ASSERT_EQ(HexTool, nullptr); }
    void TearDown() override { EXPECT_EQ(HexTool, nullptr); }
};

TEST_F(HexToolLifetimeTest, InstallsTheGlobalForItsScope)
{
    {
        // The inner block ends the object's life before the last check, which therefore sees the
        // effect of the destructor.
        HexToolLifetime lifetime;
        ASSERT_NE(HexTool, nullptr);
        EXPECT_EQ(HexTool->FormatHexWord(2200), "0898");
        EXPECT_EQ(&hexTool(), HexTool);
    }
    EXPECT_EQ(HexTool, nullptr);
}

TEST_F(HexToolLifetimeTest, ResetRemovesTheGlobalOnce)
{
    HexToolLifetime lifetime;
    lifetime.reset();
    EXPECT_EQ(HexTool, nullptr);
    // A repeated reset must do no harm, and the destructor still runs after it.
    lifetime.reset();
    EXPECT_EQ(HexTool, nullptr);
}

TEST_F(HexToolLifetimeTest, ASecondLifetimeDoesNotTakeOverTheGlobal)
{
    HexToolLifetime first;
    THexTool *const installed = HexTool;
    {
        // The second object finds the global taken, so its end must leave the pointer of the first
        // in place.
        HexToolLifetime second;
        EXPECT_EQ(HexTool, installed);
    }
    EXPECT_EQ(HexTool, installed);
    first.reset();
}

TEST_F(HexToolLifetimeTest, AfterResetANewLifetimeInstallsAgain)
{
    HexToolLifetime first;
    first.reset();
    // The first object is still alive here; its reset alone must be enough to let another one
    // install.
    HexToolLifetime second;
    EXPECT_NE(HexTool, nullptr);
    second.reset();
}

TEST_F(HexToolLifetimeTest, CodecAccessWorksWithoutTheGlobal)
{
    // The accessor returns a usable object even while the global pointer is null, so codec callers
    // need no lifetime object.
    EXPECT_EQ(hexTool().FormatHexWord(255), "00FF");
    EXPECT_EQ(hexTool().ParseHexWord("F0A0"), 0xF0A0);
}

} // namespace
} // namespace pellix
