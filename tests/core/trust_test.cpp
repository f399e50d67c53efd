// SPDX-License-Identifier: GPL-3.0-or-later
// What the pairing of queries and reply lines is worth, the refusals, and
// the save's own check, seen directly (the sequencer that drives them is
// tested in upslink_trust_test.cpp).

#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/link/trust.h"

using namespace pellix;
using Phase = TrustChecks::Phase;

namespace {

// The commands of a save, by step.
TrustChecks::Commands plan(std::initializer_list<std::pair<int, const char *>> commands)
{
    // Indexed by step; a step left out keeps its default entry. The steps used in these tests are
    // 0 for Xw, 1 for R5, 2 for R4, 3 for TD, 7 for R34 and 8 for R42.
    TrustChecks::Commands out;
    for (const auto &[step, text] : commands)
        out[static_cast<std::size_t>(step)] = text;
    return out;
}

// The window's status line and box text for an outcome ("" for none).
std::string status(const Outcome &outcome)
{
    // No status line and an empty one look the same here.
    return WindowStatus(outcome).value_or("");
}

std::string report(const Outcome &outcome)
{
    // Just the message is returned, so a test can search it for a phrase without first checking
    // that a box exists.
    const auto box = WindowReport(outcome);
    return box ? box->message : "";
}

// --- Pairing ---------------------------------------------------------------

// One event in a phase: 's' a query or command went out, 'l' a line came,
// 'j' a line holding two answers came.
struct PairingCase
{
    const char *name;
    // Read from left to right, one character per event: "slsl" is two queries, each followed by
    // its line.
    const char *events;
    // Expected of the phase that ran; the mark of the other one must stay clear.
    bool outOfStep;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as the
// struct. Without it a failure would print the raw bytes of the case.
void PrintTo(const PairingCase &c, std::ostream *os)
{
    *os << c.name;
}

class Pairing : public ::testing::TestWithParam<PairingCase>
{
};

void play(TrustChecks &trust, const char *events)
{
    for (const char *e = events; *e; ++e) {
        // Anything but 's' counts as a line, and 'j' additionally sets the flag for two answers in
        // one.
        if (*e == 's')
            trust.sent();
        else
            trust.lineCame(*e == 'j');
    }
}

// The same events are played in a read, in the set commands of a save and in its read-back. A slip
// in either part of a save shows in saveOutOfStep(), while a read has a mark of its own.
TEST_P(Pairing, MarksTheRunningPhaseOutOfStep)
{
    const auto &c = GetParam();
    {
        TrustChecks trust;
        trust.startRead(false);
        play(trust, c.events);
        EXPECT_EQ(trust.readOutOfStep(), c.outOfStep) << "read";
        EXPECT_FALSE(trust.saveOutOfStep());
    }
    {
        TrustChecks trust;
        // An empty plan will do: the pairing counts what goes out and comes in, not which command
        // it was.
        trust.startSave({});
        play(trust, c.events);
        EXPECT_EQ(trust.saveOutOfStep(), c.outOfStep) << "set commands";
        EXPECT_FALSE(trust.readOutOfStep());
    }
    {
        TrustChecks trust;
        trust.startSave({});
        // The read-back belongs to a save, so it is entered through startSave() first.
        trust.startVerify();
        play(trust, c.events);
        EXPECT_EQ(trust.saveOutOfStep(), c.outOfStep) << "read-back";
        EXPECT_FALSE(trust.readOutOfStep());
    }
}

// One query may be open at a time. In "sslsl" the second query leaves while the first is
// unanswered; in "slls" the second line finds nothing open. "sjsl" has one line per query, yet the
// first line carries an answer too many.
INSTANTIATE_TEST_SUITE_P(Events, Pairing,
                         ::testing::Values(PairingCase{"OneLinePerQuery", "slslsl", false},
                                           PairingCase{"SentAgainBeforeALine", "sslsl", true},
                                           PairingCase{"LineNobodyAskedFor", "slls", true},
                                           PairingCase{"LineBeforeAnyQuery", "lsl", true},
                                           PairingCase{"TwoAnswersInOneLine", "sjsl", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Pairing, ANewReadForgetsTheOldSlipUnlessItResumes)
{
    TrustChecks trust;
    trust.startRead(false);
    // Two queries without a line between them are the shortest slip.
    play(trust, "ss");
    ASSERT_TRUE(trust.readOutOfStep());
    // A resumed read keeps the values of the part before it, so the doubt about them is kept as
    // well.
    trust.startRead(true);
    EXPECT_TRUE(trust.readOutOfStep()) << "resumed";
    // The open query is dropped all the same; otherwise the first query of the resumed read would
    // itself count as sent too early.
    EXPECT_FALSE(trust.awaitingReply());
    trust.startRead(false);
    EXPECT_FALSE(trust.readOutOfStep());
}

// The argument tells whether an unfinished line is being held. A tick is held back when an answer
// is awaited, part of it is held, and data came since the last tick.
TEST(Pairing, ATickWaitsOnlyForAnAnswerThatIsStillArriving)
{
    TrustChecks trust;
    trust.startRead(false);
    EXPECT_TRUE(trust.tickMaySend(false));
    trust.sent();
    trust.dataCame();
    // Asking uses up the note that data came, which is why the same call on the next line gives
    // the opposite result.
    EXPECT_FALSE(trust.tickMaySend(true)) << "part of the answer came since the last tick";
    EXPECT_TRUE(trust.tickMaySend(true)) << "nothing came since: ask again";
    trust.dataCame();
    EXPECT_TRUE(trust.tickMaySend(false)) << "no part of a line is kept";
    // The answer is complete now, so the fresh data noted next can no longer hold a tick back.
    trust.lineCame(false);
    trust.dataCame();
    EXPECT_TRUE(trust.tickMaySend(true)) << "nothing awaited: the next query goes";
}

// --- Refusals ----------------------------------------------------------------

TEST(ReadRefusals, NameTheRegistersAndStopSaveConfigWhereItWouldWrite)
{
    TrustChecks trust;
    trust.startRead(false);
    EXPECT_EQ(trust.readOutcome().ending, Ending::ReadDone);
    EXPECT_EQ(status(trust.readOutcome()), " Reading data from UPS completed");
    EXPECT_EQ(report(trust.readOutcome()), "");
    // The argument says whether turn-on control is on, and with it whether the save would write
    // R42.
    EXPECT_FALSE(trust.saveRefusal(true));

    trust.noteReadReply(3, true); // TD
    trust.noteReadReply(8, true); // R42
    EXPECT_EQ(trust.readOutcome().ending, Ending::ReadRefused);
    // Refused registers are listed by their short names; the box adds the long ones.
    EXPECT_EQ(status(trust.readOutcome()),
              " Reading data from UPS completed - the UPS refused TD, R42");
    EXPECT_NE(report(trust.readOutcome()).find("Time delay to shutdown UPS (TD)"),
              std::string::npos);
    const auto refusal = trust.saveRefusal(true);
    ASSERT_TRUE(refusal);
    EXPECT_NE(report(*refusal).find("turn on delay time (R42)"), std::string::npos)
        << report(*refusal);

    // A value for step 3 clears the refusal of TD, leaving R42 as the one register still refused.
    trust.noteReadReply(3, false); // a later read got a value
    EXPECT_TRUE(trust.saveRefusal(true)) << "R42 is written";
    // A refusal blocks a save just where that save would write the register.
    EXPECT_FALSE(trust.saveRefusal(false)) << "R42 is not written with turn-on control off";
}

// Both troubles are present, and the slip is the one reported: once replies may have shifted, a
// refusal cannot be tied to a register with certainty.
TEST(ReadRefusals, AnOutOfStepReadComesFirst)
{
    TrustChecks trust;
    trust.startRead(false);
    trust.noteReadReply(1, true);
    play(trust, "ss");
    EXPECT_EQ(trust.readOutcome().ending, Ending::ReadOutOfStep);
    EXPECT_EQ(status(trust.readOutcome()),
              " Reading data from UPS completed - not trusted: the UPS answered out of step");
    // Refused even with turn-on control off, since a slip puts all the values in doubt and not R42
    // alone.
    const auto refusal = trust.saveRefusal(false);
    ASSERT_TRUE(refusal);
    EXPECT_NE(report(*refusal).find("not trusted"), std::string::npos);
}

TEST(SaveRefusals, ListEachRefusedCommandAsSent)
{
    TrustChecks trust;
    trust.startSave(plan({{0, "Xw"}, {3, "TD=60"}}));
    // Records the text that went out; the box later quotes it, value included.
    trust.commandSent(0, "Xw");
    trust.noteSaveReply(0, "OK");
    trust.commandSent(3, "TD=60");
    // NK is the refusal, and the OK for step 0 must not be listed.
    trust.noteSaveReply(3, "NK");
    ASSERT_TRUE(trust.saveRefused());
    EXPECT_EQ(status(trust.refusedOutcome()), " Save failed: the UPS refused TD");
    EXPECT_NE(report(trust.refusedOutcome()).find("Time delay to shutdown UPS (TD): TD=60"),
              std::string::npos);
    // Starting a save clears the refusals of the one before.
    trust.startSave({});
    EXPECT_FALSE(trust.saveRefused()) << "a new save starts clean";
}

// --- The read-back -------------------------------------------------------------

TEST(Verdict, ComparesWhatWasSentWithWhatCameBack)
{
    TrustChecks trust;
    trust.startSave(plan({{1, "R5=0A8C"}, {3, "TD=60"}}));
    trust.commandSent(1, "R5=0A8C");
    trust.commandSent(3, "TD=60");
    trust.startVerify();
    // Lower case against the 0A8C that was sent: hex digits match in either case.
    trust.noteReadBack(1, "0a8c");
    // TD is compared as a number, so 060 equals the 60 that was sent.
    trust.noteReadBack(3, "060");
    auto v = trust.saveOutcome();
    EXPECT_EQ(v.ending, Ending::SaveVerified);
    EXPECT_EQ(status(v), " Saving Complete (verified)");
    EXPECT_EQ(report(v), "");

    // A second read-back of the same step replaces the first. R5 still matches, hence the count of
    // 1.
    trust.noteReadBack(3, "NK");
    v = trust.saveOutcome();
    EXPECT_NE(v.ending, Ending::SaveVerified);
    EXPECT_EQ(status(v), " Save failed: the UPS did not keep 1 value");
    EXPECT_NE(report(v).find("Time delay to shutdown UPS (TD): sent 60, read back NK"),
              std::string::npos)
        << report(v);
}

TEST(Verdict, AnOutOfStepReadBackIsNeverVerified)
{
    TrustChecks trust;
    trust.startSave(plan({{1, "R5=0A8C"}}));
    trust.commandSent(1, "R5=0A8C");
    trust.startVerify();
    // One query and two lines: the second line answers nothing that was asked.
    play(trust, "sll");
    // The value matches what was sent, which shows that the slip alone withholds the verdict.
    trust.noteReadBack(1, "0A8C");
    const auto v = trust.saveOutcome();
    EXPECT_NE(v.ending, Ending::SaveVerified);
    // Not verified, as opposed to failed: no differing value was found.
    EXPECT_EQ(status(v), " Saving Complete (not verified)");
    EXPECT_NE(report(v).find("out of step"), std::string::npos);
}

TEST(Verdict, ASaveThatSkippedACommandSaysWhichAndIsNeverVerified)
{
    // R5= went out twice before its answer came: the second answer was
    // taken for R4='s, and R4= never went out. The UPS happens to hold every
    // value (R4 did not change): still not verified.
    TrustChecks trust;
    trust.startSave(plan({{0, "Xw"}, {1, "R5=0A8C"}, {2, "R4=06C2"}, {3, "TD=60"}}));
    trust.commandSent(0, "Xw");
    trust.sent();
    trust.lineCame(false);
    trust.commandSent(1, "R5=0A8C");
    // The first two 's' are R5= going out twice, the two lines are its answers, and the last 's'
    // is TD= going out. Step 2 gets no commandSent(), which is how the skipped R4= is found.
    play(trust, "sslls");
    trust.commandSent(3, "TD=60");
    trust.lineCame(false);
    trust.startVerify();
    // R5 and R4 come back as planned; TD gives 120 where 60 was sent. Step 0 is a command without
    // a register to read back, so it is not in the list.
    for (const auto &[step, back] : {std::pair{1, "0A8C"}, {2, "06C2"}, {3, "120"}}) {
        trust.sent();
        trust.lineCame(false);
        trust.noteReadBack(step, back);
    }
    const auto v = trust.saveOutcome();
    EXPECT_NE(v.ending, Ending::SaveVerified);
    EXPECT_EQ(status(v), " Saving Complete (not verified)");
    // The line break at both ends checks that R4= stands on a line of its own directly below the
    // heading.
    EXPECT_NE(report(v).find("never went out:\n  R4=06C2\n"), std::string::npos) << report(v);
    EXPECT_NE(report(v).find("Time delay to shutdown UPS (TD): sent 60, read back 120"),
              std::string::npos)
        << "a read-back in step still lists what did not land: " << report(v);
    // Differing values are listed with the short name in brackets, so the skipped command's own
    // line does not match this search.
    EXPECT_EQ(report(v).find("(R4)"), std::string::npos) << "R4 holds what was meant";
}

TEST(Verdict, EveryRegisterMeantIsComparedSentOrNot)
{
    TrustChecks trust;
    // R42 is planned but never marked as sent, and it is compared all the same.
    trust.startSave(plan({{1, "R5=0A8C"}, {8, "R42=F05A"}}));
    trust.commandSent(1, "R5=0A8C");
    trust.startVerify();
    trust.noteReadBack(1, "0A8C");
    trust.noteReadBack(8, "F0FF");
    const auto v = trust.saveOutcome();
    EXPECT_NE(v.ending, Ending::SaveVerified);
    // The words "meant to send" replace "sent" for a command that did not go out.
    EXPECT_NE(report(v).find("turn on delay time (R42): meant to send F05A, read back F0FF"),
              std::string::npos)
        << report(v);
}

TEST(Verdict, ALineHoldingTwoAnswersIsNoReadBack)
{
    TrustChecks trust;
    trust.startSave(plan({{7, "R34=8D41"}}));
    trust.commandSent(7, "R34=8D41");
    trust.startVerify();
    trust.sent();
    // The flag marks the save as out of step although one query got one line.
    trust.lineCame(true);
    // The text is 8D41 twice over; the flag keeps it from being taken for a register value.
    trust.noteReadBack(7, "8D418D41", true);
    const auto v = trust.saveOutcome();
    EXPECT_NE(v.ending, Ending::SaveVerified);
    EXPECT_TRUE(trust.saveOutOfStep());
}

} // namespace
