// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/link/probereply.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pellix {
namespace {

// A tick of the port's 200 ms timer among the batches.
const std::string kTick = "<tick>";

struct ProbeCase
{
    const char *name;
    std::vector<std::string> events; // batches as the port delivers them, and ticks
    ProbeAnswer answer;
    std::string identification = {};
    std::optional<int> volts = std::nullopt;
    std::string received = {};
    bool lineEnded = false;
    bool joined = false;
};

void PrintTo(const ProbeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProbeReplies : public testing::TestWithParam<ProbeCase>
{
};

void play(ProbeListener &listener, const std::vector<std::string> &events, bool byteByByte)
{
    for (const std::string &event : events) {
        if (event == kTick)
            listener.tick();
        else if (!byteByByte)
            listener.feed(event);
        else
            for (const char c : event)
                listener.feed(std::string_view(&c, 1));
    }
}

void expectVerdict(const ProbeListener &listener, const ProbeCase &c)
{
    const ProbeVerdict &v = listener.verdict();
    EXPECT_EQ(v.answer, c.answer);
    EXPECT_EQ(v.identification, c.identification);
    EXPECT_EQ(v.nominalVoltage, c.volts);
    EXPECT_EQ(v.received, c.received);
    EXPECT_EQ(v.lineEnded, c.lineEnded);
    EXPECT_EQ(v.joined, c.joined);
}

TEST_P(ProbeReplies, BatchesAsDelivered)
{
    ProbeListener listener;
    play(listener, GetParam().events, false);
    expectVerdict(listener, GetParam());
}

const std::string kLong(300, 'x');

const std::vector<ProbeCase> kCases{
    ProbeCase{"UnitWithItsVoltage",
              {"PELLIX SIl 2000VA 230V\r\n"},
              ProbeAnswer::Unit,
              "PELLIX SIl 2000VA 230V",
              230},
    ProbeCase{"LineEndSplitAcrossBatches",
              {"PELLIX SIl 15", "00VA 110V\r", "\n"},
              ProbeAnswer::Unit,
              "PELLIX SIl 1500VA 110V",
              110},
    ProbeCase{
        "UnitNamingNoVoltage", {"PELLIX SIl 2000VA\r\n"}, ProbeAnswer::Unit, "PELLIX SIl 2000VA"},
    // The decoration characters are dropped before the model test, as
    // the link drops them: the 10th character is counted without them.
    ProbeCase{"DecorationDroppedFirst",
              {"!PELLIX SIl 2000VA 230V$\r\n"},
              ProbeAnswer::Unit,
              "PELLIX SIl 2000VA 230V",
              230},
    ProbeCase{"AnswerOnTheLastTickStillCounts",
              {kTick, kTick, "PELLIX SIl 2000VA 230V\r\n", kTick},
              ProbeAnswer::Unit,
              "PELLIX SIl 2000VA 230V",
              230},
    ProbeCase{"UpperCaseLFailsTheModelTest",
              {"PELLIX SIL 2000VA 230V\r\n"},
              ProbeAnswer::Other,
              "",
              std::nullopt,
              "PELLIX SIL 2000VA 230V",
              true},
    ProbeCase{"EchoOfTheQuery", {"V?\r\n"}, ProbeAnswer::Other, "", std::nullopt, "V?", true},
    ProbeCase{"EmptyLine", {"\r\n"}, ProbeAnswer::Other, "", std::nullopt, "", true},
    ProbeCase{"ControlCharactersKeptAsReceived",
              {"\x15NAK\r\n"},
              ProbeAnswer::Other,
              "",
              std::nullopt,
              "\x15NAK",
              true},
    // The first complete line decides; a unit's answer after it is late.
    ProbeCase{"FirstLineDecides",
              {"ERR\r\n", "PELLIX SIl 2000VA 230V\r\n"},
              ProbeAnswer::Other,
              "",
              std::nullopt,
              "ERR",
              true},
    // Two answers in one batch make one line, as the link joins them:
    // no identification, though it passes the model test.
    ProbeCase{"TwoAnswersInOneBatch",
              {"PELLIX SIl 2000VA 230V\r\nXYZ\r\n"},
              ProbeAnswer::Other,
              "",
              std::nullopt,
              "PELLIX SIl 2000VA 230V\r\nXYZ",
              true,
              true},
    // An LF inside a batch ends no line (the link joins such lines).
    ProbeCase{"LfInsideABatchEndsNoLine",
              {"AB\r\nPELLIX", kTick, kTick, kTick},
              ProbeAnswer::Other,
              "",
              std::nullopt,
              "AB\r\nPELLIX"},
    ProbeCase{"BytesWithoutLineEnd",
              {std::string("\xF8\x80\x00", 3), kTick, kTick, kTick},
              ProbeAnswer::Other,
              "",
              std::nullopt,
              std::string("\xF8\x80\x00", 3)},
    ProbeCase{"EndlessBytesKeptBounded",
              {kLong, kLong, kTick, kTick, kTick},
              ProbeAnswer::Other,
              "",
              std::nullopt,
              std::string(ProbeListener::kKeptBytes, 'x')},
    ProbeCase{"NothingWithinThreeTicks", {kTick, kTick, kTick}, ProbeAnswer::Silent},
    ProbeCase{"LateAnswerIsSilence",
              {kTick, kTick, kTick, "PELLIX SIl 2000VA 230V\r\n"},
              ProbeAnswer::Silent},
    ProbeCase{"TwoTicksStillWaiting", {kTick, kTick}, ProbeAnswer::Waiting}};

std::string caseName(const testing::TestParamInfo<ProbeCase> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Answers, ProbeReplies, testing::ValuesIn(kCases), caseName);

// One byte per batch: a line completes only with the batch its LF ends, so
// the verdict is the same as when the batches came whole. Not for the cases
// whose batches hold an LF before their end: alone, it would end a line.
class ProbeRepliesOneByteAtATime : public testing::TestWithParam<ProbeCase>
{
};

TEST_P(ProbeRepliesOneByteAtATime, SameVerdict)
{
    ProbeListener listener;
    play(listener, GetParam().events, true);
    expectVerdict(listener, GetParam());
}

std::vector<ProbeCase> casesWithoutLfInside()
{
    std::vector<ProbeCase> cases;
    for (const ProbeCase &c : kCases) {
        bool lfInside = false;
        for (const std::string &event : c.events) {
            const std::size_t lf = event.find('\n');
            lfInside = lfInside || (lf != std::string::npos && lf + 1 < event.size());
        }
        if (!lfInside)
            cases.push_back(c);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Answers, ProbeRepliesOneByteAtATime,
                         testing::ValuesIn(casesWithoutLfInside()), caseName);

TEST(ProbeQuery, IsTheIdentificationQueryWithCrLf)
{
    EXPECT_EQ(ProbeListener::query(), "V?\r\n");
}

} // namespace
} // namespace pellix
