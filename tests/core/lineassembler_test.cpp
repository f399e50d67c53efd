// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/lineassembler.h"

using namespace pellix;

namespace {

// Checks how batches of received characters are put together into reply lines. Each case feeds its
// batches in order to one fresh assembler, collects the lines handed back and notes for each
// whether it holds more than one answer. A separate test covers the length limit and the state
// left behind after an overlong line.
struct AssemblyCase
{
    const char *name;
    std::vector<std::string> batches;
    std::vector<std::string> lines; // lines handed back, in order
    // For each line handed back, '1' when it is marked as holding more than
    // one answer; empty: none is.
    std::string joined = {};
};

class ReplyLineAssembly : public ::testing::TestWithParam<AssemblyCase>
{
};

TEST_P(ReplyLineAssembly, BatchesBecomeLines)
{
    ReplyLineAssembler assembler;
    std::vector<std::string> seen;
    std::string joined;
    for (const auto &batch : GetParam().batches)
        if (auto line = assembler.feed(batch)) {
            seen.push_back(std::move(*line));
            // The mark describes the line just handed back, so it has to be read before the next
            // batch is fed.
            joined += assembler.joined() ? '1' : '0';
        }
    EXPECT_EQ(seen, GetParam().lines);
    // A case without marks expects a '0' for each line seen, which spares the ordinary rows from
    // spelling it out.
    const std::string expected =
        GetParam().joined.empty() ? std::string(seen.size(), '0') : GetParam().joined;
    EXPECT_EQ(joined, expected);
}

// A line is handed back when a batch ends in LF, not at each LF inside it: "AB\r\nC" gives nothing
// yet, and "D\r\n" then completes "ABCD", marked as joined. CR, LF and the characters ! $ * @ are
// dropped, other odd bytes are kept. A lone line end gives an empty line, which differs from no
// line at all.
INSTANTIATE_TEST_SUITE_P(
    Batches, ReplyLineAssembly,
    ::testing::Values(AssemblyCase{"Whole", {"00FF\r\n"}, {"00FF"}},
                      AssemblyCase{"SplitWord", {"00", "FF\r\n"}, {"00FF"}},
                      AssemblyCase{"CrLfSplit", {"00FF\r", "\n"}, {"00FF"}},
                      AssemblyCase{"OneCharAtATime", {"0", "0", "F", "F", "\r", "\n"}, {"00FF"}},
                      AssemblyCase{"TwoRepliesInOneBatchJoin", {"12\r\n34\r\n"}, {"1234"}, "1"},
                      AssemblyCase{"TailWaitsForNextLf", {"AB\r\nC", "D\r\n"}, {"ABCD"}, "1"},
                      AssemblyCase{
                          "JoinedThenClean", {"0B40\r\n8D41\r\n", "F05A\r\n"}, {"0B408D41", "F05A"}, "10"},
                      // Line ends with nothing kept between them are one answer.
                      AssemblyCase{"BlankLinesAround", {"\r\n\r\n00FF\r\n\r\n"}, {"00FF"}},
                      AssemblyCase{"OnlyFilteredBetween", {"00FF\r\n!*\r\n"}, {"00FF"}},
                      AssemblyCase{"JoinedByteByByte",
                                   {"1", "2", "\r", "\n3", "4", "\r", "\n"},
                                   {"1234"},
                                   "1"},
                      AssemblyCase{"ThreeLines", {"1\r\n", "2\r\n", "3\r\n"}, {"1", "2", "3"}},
                      AssemblyCase{"EmptyLineCounts", {"\r\n", "7\r\n"}, {"", "7"}},
                      AssemblyCase{"FilteredCharacters", {"!00FF$*@\r\n"}, {"00FF"}},
                      AssemblyCase{"KeptOddCharacters", {" 0\x7f\xe9\"#%\r\n"}, {" 0\x7f\xe9\"#%"}},
                      AssemblyCase{"NoLfNoLine", {"00FF\r"}, {}},
                      // A data-available event with Count 0 hands over an empty batch.
                      AssemblyCase{"EmptyBatchAlone", {""}, {}},
                      AssemblyCase{"EmptyBatchKeepsTheLine", {"00", "", "FF\r\n"}, {"00FF"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReplyLineAssemblyBounds, OverlongLineIsCutNotOverrun)
{
    ReplyLineAssembler assembler;
    const std::string longLine(5000, 'A');
    // Five batches of 1000 characters without a line end must give nothing; the line end then
    // delivers the first 255 characters and the rest is lost.
    for (std::size_t i = 0; i < 5000; i += 1000)
        EXPECT_EQ(assembler.feed(std::string_view(longLine).substr(i, 1000)), std::nullopt);
    EXPECT_EQ(assembler.feed("\r\n"), std::string(255, 'A'));
    // The next line starts clean.
    EXPECT_EQ(assembler.feed("0898\r\n"), "0898");
}

} // namespace
