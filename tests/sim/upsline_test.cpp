// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's line, driven by hand with a fake clock: what arrives when,
// in how many pieces, and what a hang-up leaves behind.

#include <deque>
#include <gtest/gtest.h>
#include <map>

#include "sim/simoptions.h"
#include "sim/upsline.h"

namespace pellix::sim {
namespace {

using namespace std::chrono_literals;

// Collects what the line sends, piece by piece, by stepping the clock from
// one due time to the next.
struct Delivery
{
    // The time `nextDue()` gave for this piece, so checks against it are on the fake clock and no
    // real time passes.
    Millis at;
    std::string bytes;
};

// Asks the line for its next due time and collects what is due then, until `nextDue()` has nothing
// more. The loop ends only because `due()` removes what it returns. Pieces due at the same instant
// come back from one `due()` call and so form one Delivery; tests that count deliveries rely on
// this.
std::vector<Delivery> drain(UpsLine &line)
{
    std::vector<Delivery> out;
    while (const auto at = line.nextDue())
        out.push_back({*at, line.due(*at)});
    return out;
}

TEST(UpsLine, AnswersAtOnceInOnePieceWithoutFaults)
{
    // The line works on this very object, as tests that look at `ups` afterwards rely on. It is
    // declared first so that it outlives the line.
    SimulatedUps ups;
    UpsLine line(ups);
    const auto exchanges = line.receive("R5\r\n", 100ms);
    // An ASSERT, not an EXPECT: it leaves the test on a wrong size, before the indexing below
    // could run past the end.
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].command, "R5\r\n");
    EXPECT_EQ(exchanges[0].reply, "0B40\r\n");
    EXPECT_EQ(line.due(100ms), "0B40\r\n");
    EXPECT_FALSE(line.nextDue());
}

TEST(UpsLine, CommandSplitAcrossFeedsIsOneLine)
{
    SimulatedUps ups;
    UpsLine line(ups);
    std::vector<UpsLine::Exchange> all;
    // Five calls with one byte each. The exchanges of all the calls are gathered, so a command
    // reported early, in parts or twice would show in the count.
    for (const char c : std::string_view("R31\r\n")) {
        auto got = line.receive(std::string_view(&c, 1), 0ms);
        all.insert(all.end(), got.begin(), got.end());
    }
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].command, "R31\r\n");
    EXPECT_EQ(line.due(0ms), "2409\r\n");
}

struct ChunkCase
{
    const char *name;
    // Most bytes per piece; 0 means the reply is not split. The CR LF counts too: with 5, the six
    // bytes of "1A00\r\n" leave as "1A00\r" and "\n".
    std::size_t chunk;
    std::vector<std::string> pieces;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure, so
// it has to stay in the namespace of ChunkCase.
void PrintTo(const ChunkCase &c, std::ostream *os)
{
    *os << c.name;
}

class UpsLineChunks : public ::testing::TestWithParam<ChunkCase>
{
};

TEST_P(UpsLineChunks, ReplyLeavesInPiecesSpacedByTheGap)
{
    SimulatedUps ups;
    LineFaults faults;
    faults.chunk = GetParam().chunk;
    faults.chunkGap = 4ms;
    faults.delay = 50ms;
    UpsLine line(ups, faults);
    line.receive("R28\r\n", 1000ms);

    EXPECT_EQ(line.due(1049ms), "") << "nothing before the delay";
    const auto got = drain(line);
    ASSERT_EQ(got.size(), GetParam().pieces.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].bytes, GetParam().pieces[i]) << "piece " << i;
        // The delay is counted once, from the command, and the gap once per piece: received at
        // 1000 ms, piece 0 is due at 1050 ms, piece 1 at 1054 ms and piece 5 at 1070 ms.
        EXPECT_EQ(got[i].at, 1050ms + 4ms * static_cast<int>(i)) << "piece " << i;
    }
}

// The last argument turns each case's name into part of the test's name. GoogleTest needs these to
// be unique and made of letters and digits, so a new case can't have spaces in its name.
INSTANTIATE_TEST_SUITE_P(Chunks, UpsLineChunks,
                         ::testing::Values(ChunkCase{"Whole", 0, {"1A00\r\n"}},
                                           ChunkCase{
                                               "OneByOne", 1, {"1", "A", "0", "0", "\r", "\n"}},
                                           ChunkCase{"Fours", 4, {"1A00", "\r\n"}},
                                           ChunkCase{"LineEndSplit", 5, {"1A00\r", "\n"}},
                                           ChunkCase{"LargerThanReply", 64, {"1A00\r\n"}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UpsLine, RepliesNeverOvertakeEachOther)
{
    // Two commands in one write, answered one character at a time: the second
    // reply starts a gap after the last piece of the first, never with it.
    SimulatedUps ups;
    LineFaults faults;
    faults.chunk = 1;
    faults.chunkGap = 4ms;
    UpsLine line(ups, faults);
    line.receive("TD\r\nF%\r\n", 0ms);
    std::string wire;
    // One gap before zero, so that the first byte, due at 0 ms, passes the same 4 ms check as the
    // others.
    Millis last{-4};
    const auto deliveries = drain(line);
    // "120\r\n" is five bytes and "6\r\n" three. They leave at 0, 4, 8 and so on up to 28 ms, the
    // second reply starting at 20 ms.
    EXPECT_EQ(deliveries.size(), 8u) << "each byte at a time of its own";
    for (const auto &d : deliveries) {
        EXPECT_EQ(d.at - last, 4ms) << "before " << EscapeBytes(d.bytes);
        last = d.at;
        wire += d.bytes;
    }
    EXPECT_EQ(wire, "120\r\n6\r\n");
}

TEST(UpsLine, LateDriverGetsEverythingDueInOrder)
{
    SimulatedUps ups;
    LineFaults faults;
    faults.chunk = 2;
    UpsLine line(ups, faults);
    line.receive("R4\r\n", 0ms);
    // `due()` joins all the pieces whose time has come, while `nextPiece()` below hands out one
    // per call and then an empty optional, which ends that loop.
    EXPECT_EQ(line.due(1h), "06C2\r\n");
    EXPECT_FALSE(line.nextDue());

    // Piece by piece, for a driver that sends each on its own.
    line.receive("R4\r\n", 2h);
    std::vector<std::string> pieces;
    while (const auto piece = line.nextPiece(3h))
        pieces.push_back(*piece);
    EXPECT_EQ(pieces, (std::vector<std::string>{"06", "C2", "\r\n"}));
}

TEST(UpsLine, StrayLineFollowsTheFirstReplyOnceWithoutHoldingOthersBack)
{
    SimulatedUps ups;
    LineFaults faults;
    faults.delay = 10ms;
    faults.strayLine = "NK";
    // Counted from when the first reply is due, not from its command: 0 + 10 + 600 gives 610 ms.
    // The R5 reply, due at 200 + 10, passes in between.
    faults.strayAfter = 600ms;
    UpsLine line(ups, faults);
    line.receive("V?\r\n", 0ms);
    line.receive("R5\r\n", 200ms); // answered before the stray line is due
    const auto got = drain(line);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].at, 10ms);
    EXPECT_EQ(got[0].bytes, "PELLIX SIl 2000VA 230V\r\n");
    EXPECT_EQ(got[1].at, 210ms);
    EXPECT_EQ(got[1].bytes, "0B40\r\n");
    EXPECT_EQ(got[2].at, 610ms);
    EXPECT_EQ(got[2].bytes, "NK\r\n");
    // Once only.
    line.receive("R4\r\n", 1s);
    // An hour is far beyond another 600 ms wait, so a second stray line would turn up in these
    // bytes or in `nextDue()`.
    EXPECT_EQ(line.due(1h), "06C2\r\n");
    EXPECT_FALSE(line.nextDue());
}

TEST(UpsLine, LateForAnswersThoseCommandsLateEveryTimeAndTheRestBehindThem)
{
    SimulatedUps ups;
    LineFaults faults;
    // An entry ending in "=" stands for the set command of that name, whatever the value; a bare
    // name does not match the set command, nor the other way round.
    faults.lateFor = {"Xw", "TD="};
    faults.lateBy = 300ms;
    UpsLine line(ups, faults);
    line.receive("Xw\r\n", 0ms);
    line.receive("Xw\r\n", 200ms);
    line.receive("R5=0A8C\r\n", 250ms); // not late, but never ahead of the ones before
    line.receive("TD\r\n", 1s);          // the query is not the set command
    const auto got = drain(line);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].at, 300ms);
    EXPECT_EQ(got[1].at, 500ms);
    // The second Xw is due at 200 + 300 = 500 ms. R5= would be due at 250 ms but is held back to
    // 500 ms as well, so one `due()` call returns both replies.
    EXPECT_EQ(got[1].bytes, "OK\r\nOK\r\n") << "the second Xw's, and R5='s behind it";
    EXPECT_EQ(got[2].at, 1s);
    EXPECT_EQ(got[2].bytes, "120\r\n");
}

TEST(UpsLine, GlueLineSendsTwoLinesInOneWrite)
{
    SimulatedUps ups;
    LineFaults faults;
    faults.gluedTo = "R34";
    faults.gluedLine = "0B40";
    UpsLine line(ups, faults);
    line.receive("R34\r\n", 0ms);
    // The glued line goes ahead of the real reply. `nextPiece()` is used because `due()` would
    // join two separate pieces and hide the difference.
    EXPECT_EQ(line.nextPiece(0ms), "0B40\r\n8D41\r\n");
    line.receive("R34=8D41\r\n", 10ms); // another command: as ever
    EXPECT_EQ(line.nextPiece(10ms), "OK\r\n");
}

TEST(UpsLine, SilentUpsHearsButNeverAnswers)
{
    SimulatedUps ups;
    // Set on the UPS, not on the line: the command is still heard and reported as an exchange, but
    // its reply is empty and nothing is queued.
    ups.faults.silent = true;
    UpsLine line(ups);
    const auto exchanges = line.receive("V?\r\nR5\r\n", 0ms);
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[1].reply, "");
    EXPECT_FALSE(line.nextDue());
    // The UPS logs commands without their CR LF, whereas an exchange's `command` keeps it.
    EXPECT_EQ(ups.commands(), (std::deque<std::string>{"V?", "R5"}));
}

// The unit's own faults: what it answers and what it keeps for a set command.
struct StoreCase
{
    const char *name;
    // A plain function pointer, so a case's lambda can't capture anything.
    void (*fault)(ReplyFaults &);
    std::vector<std::pair<std::string, std::string>> exchange; // command, reply
    std::map<std::string, std::string, std::less<>> kept;      // registers afterwards
};

TEST(SimulatedUps, StoreFaults)
{
    // In the first case the query R5 is refused while R5=0A00 is still stored, and TD=60 is
    // refused so TD stays 120. In the last, 16 is added in each register's own notation:
    // hexadecimal 0A00 becomes 0A10 and FFF8 wraps within 16 bits to 0008, while decimal 60
    // becomes 76 and 6 becomes 22.
    const StoreCase cases[] = {
        {"refused R5 and TD=",
         [](ReplyFaults &f) {
             f.refused = {"R5", "TD="};
         },
         {{"R5", "NK"}, {"R4", "06C2"}, {"R5=0A00", "OK"}, {"TD=60", "NK"}, {"TD", "120"}},
         {{"R5", "0A00"}, {"TD", "120"}}},
        {"ignored sets",
         [](ReplyFaults &f) { f.ignoreSets = true; },
         {{"Xw", "OK"}, {"R5=0A00", "OK"}, {"TD=60", "OK"}, {"R5", "0B40"}},
         {{"R5", "0B40"}, {"TD", "120"}}},
        {"stored off by 16",
         [](ReplyFaults &f) { f.storeOffBy = 16; },
         {{"R5=0A00", "OK"}, {"R34=FFF8", "OK"}, {"TD=60", "OK"}, {"F%=6", "OK"}, {"R5", "0A10"}},
         {{"R5", "0A10"}, {"R34", "0008"}, {"TD", "76"}, {"F%", "22"}}},
    };
    for (const StoreCase &c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedUps ups;
        c.fault(ups.faults);
        // The order matters, since all the commands of a case go to one UPS and a later query sees
        // what an earlier set left. `answer()` works without CR LF, unlike `receive()`.
        for (const auto &[command, reply] : c.exchange)
            EXPECT_EQ(ups.answer(command), reply) << command;
        for (const auto &[name, value] : c.kept)
            EXPECT_EQ(ups.registers().registers.at(name), value) << name;
    }
}

TEST(SimulatedUps, RemembersOnlyTheMostRecentCommands)
{
    SimulatedUps ups;
    constexpr std::size_t kept = SimulatedUps::kCommandsKept;
    // Enough to turn the whole log over several times. Were `kept` 10, 43 commands would be sent
    // and TD=33 to TD=42 would remain.
    const std::size_t total = 4 * kept + 3;
    for (std::size_t i = 0; i < total; ++i)
        ups.receive("TD=" + std::to_string(i) + "\r\n");
    EXPECT_EQ(ups.commandCount(), total);
    ASSERT_EQ(ups.commands().size(), kept);
    EXPECT_EQ(ups.commands().front(), "TD=" + std::to_string(total - kept));
    EXPECT_EQ(ups.commands().back(), "TD=" + std::to_string(total - 1));
    // Forgetting the log forgets nothing the UPS holds.
    EXPECT_EQ(ups.registers().registers.at("TD"), std::to_string(total - 1));
}

TEST(UpsLine, HangUpLeavesTheLastCommandUnansweredAndDropsWhatWasOnItsWay)
{
    SimulatedUps ups;
    LineFaults faults;
    faults.hangupAfter = 3;
    faults.delay = 100ms;
    UpsLine line(ups, faults);
    line.receive("V?\r\n", 0ms);
    EXPECT_EQ(line.due(100ms), "PELLIX SIl 2000VA 230V\r\n");
    line.receive("R5\r\n", 200ms); // answer due at 300 ms
    EXPECT_FALSE(line.hungUp());

    // The third line arrives (with a fourth behind it) before R5's answer left.
    const auto exchanges = line.receive("R4=0000\r\nTD\r\n", 250ms);
    // The line stops at the third command: it is reported with an empty reply, and the TD behind
    // it in the same write is neither reported nor counted.
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].command, "R4=0000\r\n");
    EXPECT_EQ(exchanges[0].reply, "");
    EXPECT_TRUE(line.hungUp());
    EXPECT_EQ(line.linesReceived(), 3);
    EXPECT_FALSE(line.nextDue());
    // R5's answer, due at 300 ms, was still queued at the hang-up; asking an hour later shows it
    // was dropped and not just late.
    EXPECT_EQ(line.due(1h), "");
    EXPECT_TRUE(line.receive("TD\r\n", 300ms).empty());
    // The UPS heard the set command before it went away.
    EXPECT_EQ(ups.registers().registers.at("R4"), "0000");
}

// What a faulty unit says: the same command, answered on the wire.
TEST(SimulatedUps, ReplyFaultsOnTheWire)
{
    // With `wrongRegister` a query gets the value of the next register by name, wrapping at the
    // end: R5 gets TD's 120, and TD, the last, gets 6 from F%, the first.
    const struct
    {
        const char *name;
        void (*fault)(ReplyFaults &);
        std::string command;
        // May hold NUL bytes, so the garbled text is built with its length, 13. Its literal is
        // split in two because "\0" followed directly by "0B40" would be read as one octal escape
        // and lose a character.
        std::string wire;
    } cases[] = {
        {"garble", [](ReplyFaults &f) { f.garble = true; }, "R5\r\n",
         std::string("\0\x01\x07\x1B\0"
                     "0B40\x80\xFF\r\n",
                     13)},
        {"wrong register: R5 gets TD's", [](ReplyFaults &f) { f.wrongRegister = true; }, "R5\r\n",
         "120\r\n"},
        {"wrong register: the last by name gets the first's",
         [](ReplyFaults &f) { f.wrongRegister = true; }, "TD\r\n", "6\r\n"},
        {"wrong register: identification as usual", [](ReplyFaults &f) { f.wrongRegister = true; },
         "V?\r\n", "PELLIX SIl 2000VA 230V\r\n"},
        {"wrong register: set commands as usual", [](ReplyFaults &f) { f.wrongRegister = true; },
         "R4=0700\r\n", "OK\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedUps ups;
        c.fault(ups.faults);
        EXPECT_EQ(ups.receive(c.command), c.wire);
    }
}

TEST(UpsLine, DuplicateSendsEveryReplyTwiceInOneWriteOrApart)
{
    // A gap of 0 ms still doubles the reply, so zero does not switch this fault off. Both copies
    // are then due together and make a single delivery.
    for (const Millis gap : {0ms, 40ms}) {
        SCOPED_TRACE(gap.count());
        SimulatedUps ups;
        LineFaults faults;
        faults.duplicate = gap;
        UpsLine line(ups, faults);
        line.receive("R28\r\n", 100ms);
        const auto got = drain(line);
        if (gap == 0ms) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].bytes, "1A00\r\n1A00\r\n");
        } else {
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[0].bytes, "1A00\r\n");
            EXPECT_EQ(got[1].bytes, "1A00\r\n");
            EXPECT_EQ(got[1].at - got[0].at, gap);
        }
    }
}

TEST(UpsLine, LongLineAnswersTheFirstCommandWithTextThatNeverEnds)
{
    SimulatedUps ups;
    LineFaults faults;
    faults.longLine = 100000;
    UpsLine line(ups, faults);
    line.receive("V?\r\n", 0ms);
    const std::string first = line.due(0ms);
    // The length is exact and replaces the usual ending: the text starts like the normal
    // identification but has no CR or LF, so the next reply follows it with no line break between.
    EXPECT_EQ(first.size(), 100000u);
    EXPECT_EQ(first.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(first.substr(0, 7), "PELLIX ");
    line.receive("R5\r\n", 200ms);
    EXPECT_EQ(line.due(200ms), "0B40\r\n") << "later commands are answered as usual";
}

TEST(UpsLine, FloodBeginsBehindTheFirstReply)
{
    SimulatedUps ups;
    LineFaults faults;
    faults.flood = true;
    UpsLine line(ups, faults);
    EXPECT_FALSE(line.flooding());
    line.receive("V?\r\n", 0ms);
    EXPECT_FALSE(line.flooding()) << "not before the reply has left";
    // Taking the reply with `due()` is what starts the flood; receiving the command only queues
    // the reply.
    EXPECT_EQ(line.due(0ms), "PELLIX SIl 2000VA 230V\r\n");
    EXPECT_TRUE(line.flooding());
    const std::string block = FloodBlock();
    EXPECT_GE(block.size(), 64u * 1024);
    EXPECT_EQ(block.find("NK"), std::string::npos);
    EXPECT_EQ(block.substr(block.size() - 2), "\r\n") << "whole lines, so blocks join up";
}

TEST(UpsLine, HangUpIdleCountsFromTheLastCommand)
{
    SimulatedUps ups;
    LineFaults faults;
    faults.hangupIdle = 500ms;
    UpsLine line(ups, faults);
    EXPECT_FALSE(line.idleHangupDue()) << "armed only by the first command";
    EXPECT_FALSE(line.hangUpIfIdle(1h));
    line.receive("V?\r\n", 100ms);
    // Last command plus idle time: 100 + 500 = 600 ms. The command at 300 ms moves it to 800 ms.
    EXPECT_EQ(line.idleHangupDue(), 600ms);
    line.due(100ms);
    line.receive("R5\r\n", 300ms);
    EXPECT_EQ(line.idleHangupDue(), 800ms);
    EXPECT_FALSE(line.hangUpIfIdle(799ms));
    // R5's reply was due at 300 ms, but nobody has taken it yet, and that alone holds the hang-up
    // back. Once `due()` below has taken it, the same call at the same time succeeds.
    EXPECT_FALSE(line.hangUpIfIdle(800ms)) << "not while a reply is still on its way";
    line.due(800ms);
    EXPECT_TRUE(line.hangUpIfIdle(800ms));
    EXPECT_TRUE(line.hungUp());
    EXPECT_TRUE(line.receive("R4\r\n", 900ms).empty());
}

} // namespace
} // namespace pellix::sim
