// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <set>

#include "sim/simoptions.h"

namespace pellix::sim {
namespace {

using namespace std::chrono_literals;

// Turns argument lists into option structures with ParseSimOptions and compares the fields. The
// result is tested before it is dereferenced wherever an error text is collected, so a failed
// parse ends the test with its reason. Later tests cover the defaults and a table of argument
// lists that must be refused with a message. The last one checks the text forms used for register
// dumps and logged bytes. Nothing is shared between the tests, so their order does not matter.
TEST(SimOptions, EveryFaultOptionReachesItsField)
{
    std::string error;
    // --stray-line takes two values, the time first and then the text: 600 becomes strayAfter and
    // NK becomes strayLine.
    const auto o = ParseSimOptions({"--silent", "--noise", "--wrong-model", "--nk", "--delay",
                                    "250", "--chunk", "1", "--hangup-after", "4", "--dump-on-exit",
                                    "--device", "/dev/null-modem", "--stray-line", "600", "NK"},
                                   &error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->reply.silent);
    EXPECT_TRUE(o->reply.noise);
    EXPECT_TRUE(o->reply.wrongModel);
    EXPECT_TRUE(o->reply.answerNK);
    EXPECT_EQ(o->line.delay, 250ms);
    EXPECT_EQ(o->line.chunk, 1u);
    EXPECT_EQ(o->line.hangupAfter, 4);
    EXPECT_TRUE(o->dumpOnExit);
    EXPECT_EQ(o->device, "/dev/null-modem");
    EXPECT_EQ(o->line.strayLine, "NK");
    EXPECT_EQ(o->line.strayAfter, 600ms);
    EXPECT_FALSE(o->help);
}

TEST(SimOptions, StoreFaultsReachTheirFields)
{
    std::string error;
    // The list is split at commas and the names are kept as written, so "TD=" keeps its equals
    // sign.
    const auto o =
        ParseSimOptions({"--nk-for", "R5,TD=,Xw", "--ignore-sets", "--store-off-by", "16"}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->reply.refused, (std::set<std::string, std::less<>>{"R5", "TD=", "Xw"}));
    EXPECT_TRUE(o->reply.ignoreSets);
    EXPECT_EQ(o->reply.storeOffBy, 16);
}

TEST(SimOptions, LineFaultsReachTheirFields)
{
    std::string error;
    const auto o =
        ParseSimOptions({"--chunk-gap", "10", "--garble", "--duplicate", "40", "--wrong-register",
                         "--long-line", "1048576", "--flood", "--hangup-idle", "300"},
                        &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->line.chunkGap, 10ms);
    EXPECT_TRUE(o->reply.garble);
    EXPECT_EQ(o->line.duplicate, 40ms);
    EXPECT_TRUE(o->reply.wrongRegister);
    EXPECT_EQ(o->line.longLine, 1048576u);
    EXPECT_TRUE(o->line.flood);
    EXPECT_EQ(o->line.hangupIdle, 300ms);
    // The field is optional, and an empty optional never equals 0ms, so this passes only if the
    // given 0 was stored. The next check is the other half: without the option the field stays
    // empty.
    EXPECT_EQ(ParseSimOptions({"--duplicate", "0"})->line.duplicate, 0ms) << "0: one write";
    EXPECT_FALSE(ParseSimOptions({})->line.duplicate);
}

TEST(SimOptions, RegistersAreHeldAsGivenTheLastOneWinning)
{
    std::string error;
    // R5 is given twice, and the second value replaces the first. It keeps its lower-case b, so
    // values are not brought to one case.
    const auto o = ParseSimOptions(
        {"--register", "R5=0B45", "--register", "F%=25", "--register", "R5=0b46"}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->registers,
              (std::map<std::string, std::string, std::less<>>{{"R5", "0b46"}, {"F%", "25"}}));
    EXPECT_TRUE(ParseSimOptions({})->registers.empty());
}

TEST(SimOptions, OneCommandsFaultsReachTheirFields)
{
    std::string error;
    // --late-for takes a list and then one time, which is held once in lateBy for all the names
    // listed.
    const auto o =
        ParseSimOptions({"--late-for", "Xw,R34=", "300", "--glue-line", "R31", "FFFF"}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->line.lateFor, (std::set<std::string, std::less<>>{"Xw", "R34="}));
    EXPECT_EQ(o->line.lateBy, 300ms);
    EXPECT_EQ(o->line.gluedTo, "R31");
    EXPECT_EQ(o->line.gluedLine, "FFFF");
}

TEST(SimOptions, NoOptionsIsAHealthyUpsOnAPseudoTerminal)
{
    const auto o = ParseSimOptions({});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->device.empty());
    EXPECT_FALSE(o->reply.silent || o->reply.noise || o->reply.wrongModel || o->reply.answerNK);
    EXPECT_EQ(o->line.delay, 0ms);
    // Here 0 means that the option was not given. That leaves no room for a 0 from the user, and
    // "--chunk 0" and "--hangup-after 0" are refused below.
    EXPECT_EQ(o->line.chunk, 0u);
    EXPECT_EQ(o->line.hangupAfter, 0);
    EXPECT_TRUE(o->line.strayLine.empty());
}

// The parameter is a whole argument list, so a case can leave out a value or put values in the
// wrong order.
class SimOptionsRefused : public ::testing::TestWithParam<std::vector<std::string>>
{
};

TEST_P(SimOptionsRefused, SaysWhy)
{
    std::string error;
    // Both halves count: no options come back, and the caller gets a text to show.
    EXPECT_FALSE(ParseSimOptions(GetParam(), &error));
    EXPECT_FALSE(error.empty());
}

// The cases cover missing values, empty list entries ("R5,,TD=" and "R5,"), numbers with a unit or
// out of range, swapped values and line breaks inside a text. Zero is refused for the options
// listed with it here, while "--duplicate 0" is valid and so is absent.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, SimOptionsRefused,
    ::testing::Values(
        std::vector<std::string>{"--chunk"}, std::vector<std::string>{"--nk-for"},
        std::vector<std::string>{"--nk-for", "R5,,TD="},
        std::vector<std::string>{"--nk-for", "R5,"},
        std::vector<std::string>{"--store-off-by", "0"},
        std::vector<std::string>{"--store-off-by", "x"}, std::vector<std::string>{"--chunk", "0"},
        std::vector<std::string>{"--chunk", "x"}, std::vector<std::string>{"--delay", "-5"},
        std::vector<std::string>{"--delay", "10ms"},
        std::vector<std::string>{"--hangup-after", "0"}, std::vector<std::string>{"--device"},
        std::vector<std::string>{"--stray-line", "600"},
        std::vector<std::string>{"--stray-line", "600", ""},
        std::vector<std::string>{"--stray-line", "NK", "600"},
        std::vector<std::string>{"--stray-line", "5", "A\nB"},
        std::vector<std::string>{"--chunk-gap", "0"}, std::vector<std::string>{"--duplicate"},
        std::vector<std::string>{"--duplicate", "-1"}, std::vector<std::string>{"--long-line", "0"},
        std::vector<std::string>{"--long-line", "1M"},
        std::vector<std::string>{"--hangup-idle", "0"}, std::vector<std::string>{"--loud"},
        std::vector<std::string>{"--register"}, std::vector<std::string>{"--register", "R5"},
        std::vector<std::string>{"--register", "R6=0001"},
        std::vector<std::string>{"--register", "V?=PELLIX"},
        std::vector<std::string>{"--register", "R5=0B\n40"},
        std::vector<std::string>{"--late-for", "Xw"},
        std::vector<std::string>{"--late-for", "Xw,", "300"},
        std::vector<std::string>{"--late-for", "Xw", "0"},
        std::vector<std::string>{"--glue-line", "R34"},
        std::vector<std::string>{"--glue-line", "R34", "A\r\nB"}));

TEST(SimOptions, DumpAndEscapeReadAsAPersonExpects)
{
    // The identification comes first under the name V?, and F% is printed before R5 although it is
    // passed after it. SimProgram::registers() looks for the same first and last lines.
    EXPECT_EQ(DumpRegisters({"ID", {{"R5", "0B40"}, {"F%", "6"}}}),
              "# registers\nV? ID\nF% 6\nR5 0B40\n# end\n");
    EXPECT_EQ(EscapeBytes("R5\r\n"), "R5\\r\\n");
    // The length 6 is needed because the text ends in a NUL, which would otherwise be taken as the
    // end of the literal. Backslash is doubled, tab has a short form, and the other three special
    // bytes become two upper-case hex digits.
    EXPECT_EQ(EscapeBytes(std::string("a\\\x7f\x80\t\0", 6)), "a\\\\\\x7F\\x80\\t\\x00");
}

} // namespace
} // namespace pellix::sim
