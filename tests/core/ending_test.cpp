// SPDX-License-Identifier: GPL-3.0-or-later
// The window's words for each way a press can end: the status line and the
// box, byte for byte as the window shows them (leading blanks included), and
// that they come from the table alone.

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

#include "core/link/ending.h"
#include "outcomes.h"

using namespace pellix;

namespace {

using fixtures::OutcomeOf;
// Each case holds an outcome built by OutcomeOf, from an ending and an optional function that
// fills in its details, together with the words expected for it. WindowStatus turns the outcome
// into the status line and WindowReport turns it into the box, and either can give nothing. The
// last two tests hand in a changed table of words, and check that UpsDidNotAnswer agrees with the
// endings whose status line reports a communication error.
const std::string &kOutOfStep = fixtures::kOutOfStepBox;

struct WordsCase
{
    const char *name;
    // What the link reports at the end of a press. The cases set just the fields that their
    // ending's words depend on and leave the others at their defaults.
    Outcome outcome;
    std::optional<std::string> status; // nullopt: the line stays as it was
    // nullopt means that no box opens, which is different from a box with an empty message.
    std::optional<WindowBox> box;
};

// GoogleTest finds this by the type of its argument and prints the case name when a test fails;
// without it the message would show the raw bytes of the struct. It has to stay in the namespace
// of WordsCase to be found.
void PrintTo(const WordsCase &c, std::ostream *os)
{
    *os << c.name;
}

// Builds the expected box for the common kind, Error. Boxes of the kinds Message and DefaultError
// are written out in their cases, so a mix-up of kinds shows as a failure.
WindowBox error(std::string message, std::string details = {})
{
    return {WindowBox::Kind::Error, std::move(message), std::move(details)};
}

class Words : public ::testing::TestWithParam<WordsCase>
{
};

TEST_P(Words, StatusLineAndBoxAreTheWindowsOwn)
{
    const WordsCase &c = GetParam();
    // Both sides are optionals, so "leave the line as it was" (nullopt) does not pass for "clear
    // the line" (an empty string).
    EXPECT_EQ(WindowStatus(c.outcome), c.status);
    const auto box = WindowReport(c.outcome);
    // This has to be an ASSERT: the comparisons below read through both optionals, and going on
    // when just one of them holds a box would read an empty optional.
    ASSERT_EQ(box.has_value(), c.box.has_value());
    if (box) {
        EXPECT_EQ(box->kind, c.box->kind);
        EXPECT_EQ(box->message, c.box->message);
        EXPECT_EQ(box->details, c.box->details);
    }
}

// The heading shared by a plain refused read and by a read that was also out of step. It ends with
// a line break because the refused registers follow, one indented line each.
const std::string kRefusedRead = "The UPS refused these registers (it answered \"NK\"); their "
                                 "settings still show what they showed before the read:\n";

// The outcomes name registers by their step: 1 is R5, 3 is TD, 8 is R42, and 0 is the
// identification and start of a save. The status line uses the short name, the box the full title
// with the short name in brackets. An ending can have a line without a box, a box without a line,
// both, or neither, as with Declined and Stopped. The last argument makes the case name the test's
// name, so names must be unique and hold no blanks.
INSTANTIATE_TEST_SUITE_P(
    Endings, Words,
    ::testing::Values(
        WordsCase{"NoPortChosen", OutcomeOf(Ending::NoPortChosen), std::nullopt,
                  error("Please select comport before connect to the UPS")},
        WordsCase{"ConnectFailed",
                  OutcomeOf(Ending::ConnectFailed,
                            [](Outcome &o) { o.portMessage = "/dev/ttyUSB9: Permission denied"; }),
                  std::nullopt,
                  error("Cannot initialize COM port", "/dev/ttyUSB9: Permission denied")},
        WordsCase{"ConnectedKeptEdits", OutcomeOf(Ending::ConnectedKeptEdits),
                  " Connected - not read: the window keeps its edits", std::nullopt},
        WordsCase{"NotConnectedForRead", OutcomeOf(Ending::NotConnectedForRead),
                  " Connect COM port first !", error("Connect to the UPS before read config!")},
        WordsCase{"NotConnectedForSave", OutcomeOf(Ending::NotConnectedForSave),
                  " Connect COM port first !", error("Connect to the UPS before save config!")},
        WordsCase{"Declined", OutcomeOf(Ending::Declined), std::nullopt, std::nullopt},
        WordsCase{"ReadDone", OutcomeOf(Ending::ReadDone), " Reading data from UPS completed",
                  std::nullopt},
        WordsCase{"ReadRefused",
                  OutcomeOf(Ending::ReadRefused,
                            [](Outcome &o) {
                                // Two steps show the joining: the status line puts them on one
                                // line with a comma ("R5, TD"), while the box gives each its own
                                // line, in the order of the list.
                                o.refusedSteps = {1, 3};
                            }),
                  " Reading data from UPS completed - the UPS refused R5, TD",
                  error(kRefusedRead + "  Upper limit of input voltage (R5)\n"
                                       "  Time delay to shutdown UPS (TD)\n")},
        // Completed by lines nobody waited for: the status line alone.
        WordsCase{"ReadRefusedUnattended",
                  OutcomeOf(Ending::ReadRefused,
                            [](Outcome &o) {
                                o.refusedSteps = {8};
                                // This flag takes away the box but not the status line: the
                                // refusal of R42 is still named there, and no box opens that
                                // nobody asked for.
                                o.unattended = true;
                            }),
                  " Reading data from UPS completed - the UPS refused R42", std::nullopt},
        WordsCase{"ReadOutOfStepWithARefusal",
                  OutcomeOf(Ending::ReadOutOfStep, [](Outcome &o) { o.refusedSteps = {3}; }),
                  " Reading data from UPS completed - not trusted: the UPS answered out of step",
                  error(kOutOfStep +
                        " Save Config will not write them back until Read Config gets a clean "
                        "read.\n\n" +
                        kRefusedRead + "  Time delay to shutdown UPS (TD)\n")},
        WordsCase{"WrongModel", OutcomeOf(Ending::WrongModel), std::nullopt,
                  WindowBox{WindowBox::Kind::Message,
                            "This program can use only with Marquent Pellix series",
                            {}}},
        WordsCase{"SaveNotAllowedOutOfStep",
                  OutcomeOf(Ending::SaveNotAllowed, [](Outcome &o) { o.readOutOfStep = true; }),
                  std::nullopt,
                  error("The last read is not trusted. " + kOutOfStep +
                        " Nothing was saved: Read Config first.")},
        WordsCase{"SaveNotAllowedRefused",
                  OutcomeOf(Ending::SaveNotAllowed, [](Outcome &o) { o.refusedSteps = {8}; }),
                  std::nullopt,
                  error("The UPS refused these registers in the last read, so what they show "
                        "is not what the UPS holds:\n  turn on delay time (R42)\nNothing was "
                        "saved: Read Config first.")},
        WordsCase{"SaveValuesInvalid",
                  OutcomeOf(Ending::SaveValuesInvalid,
                            [](Outcome &o) { o.checkMessage = "Upper limit is not a number"; }),
                  std::nullopt, error("Upper limit is not a number")},
        WordsCase{"SaveRefused",
                  OutcomeOf(Ending::SaveRefused,
                            [](Outcome &o) {
                                // The pair holds a step and the command that was refused. With a
                                // command, the status line names that command (Xw, not the step's
                                // V?); with nullopt nothing went out for the step, so the line
                                // falls back to the register's name, TD, and the box says "(not
                                // sent)".
                                o.refusedCommands = {{0, "Xw"}, {3, std::nullopt}};
                            }),
                  " Save failed: the UPS refused Xw, TD",
                  error("The UPS refused these commands, so the save failed:\n"
                        "  Identification and start of a save (V?, Xw): Xw\n"
                        "  Time delay to shutdown UPS (TD): (not sent)\n"
                        "The UPS may now hold some new and some old values; Read Config shows "
                        "what it holds.")},
        WordsCase{"SaveVerified", OutcomeOf(Ending::SaveVerified), " Saving Complete (verified)",
                  std::nullopt},
        WordsCase{"SaveVerifiedOneEditNotSaved",
                  OutcomeOf(Ending::SaveVerified, [](Outcome &o) { o.editsNotSaved = 1; }),
                  " Saving Complete (verified) - 1 edit not yet saved", std::nullopt},
        WordsCase{"SaveVerifiedEditsNotSaved",
                  OutcomeOf(Ending::SaveVerified, [](Outcome &o) { o.editsNotSaved = 2; }),
                  " Saving Complete (verified) - 2 edits not yet saved", std::nullopt},
        WordsCase{"SaveNotVerified",
                  OutcomeOf(Ending::SaveNotVerified,
                            [](Outcome &o) {
                                // Commands that did not go out are listed in the box as their full
                                // text, under a heading of their own, before the differences. With
                                // both lists empty, as in the next case, both headings disappear
                                // and just the opening and closing sentences stay.
                                o.unsentCommands = {"R4=06C2"};
                                // A difference holds the step, the value, whether that value was
                                // sent, what came back, and whether the value came back as meant
                                // but does not match the window. The heading here speaks of what
                                // the save meant to write, since an unverified save cannot claim
                                // more.
                                o.differences = {{3, "60", true, "120", false}};
                            }),
                  " Saving Complete (not verified)",
                  error("The save was sent, but it could not be checked. " + kOutOfStep +
                        "\nThese commands never went out:\n  R4=06C2\n"
                        "The UPS does not hold what the save meant to write:\n"
                        "  Time delay to shutdown UPS (TD): sent 60, read back 120\n"
                        "Read Config shows what the UPS holds.")},
        WordsCase{"SaveNotVerifiedNothingToTell", OutcomeOf(Ending::SaveNotVerified),
                  " Saving Complete (not verified)",
                  error("The save was sent, but it could not be checked. " + kOutOfStep +
                        "\nRead Config shows what the UPS holds.")},
        WordsCase{"SaveNotKeptOne",
                  OutcomeOf(Ending::SaveNotKept,
                            [](Outcome &o) {
                                // One difference gives "1 value" in the status line, two give "2
                                // values" in the next case. A reply of NK is shown like any other
                                // value read back.
                                o.differences = {{3, "60", true, "NK", false}};
                            }),
                  " Save failed: the UPS did not keep 1 value",
                  error("The UPS does not hold what was saved:\n"
                        "  Time delay to shutdown UPS (TD): sent 60, read back NK\n"
                        "Read Config shows what the UPS holds.")},
        WordsCase{"SaveNotKeptTwo",
                  OutcomeOf(Ending::SaveNotKept,
                            [](Outcome &o) {
                                // Two edges of the wording: an empty reply is written as
                                // "nothing", so that the sentence does not end in a gap, and a
                                // value that was not sent reads "meant to send". In the second
                                // entry F05A equals F05A, so the last flag adds the reason it is
                                // still listed: the window shows something else.
                                o.differences = {{1, "0A8C", true, "", false},
                                                 {8, "F05A", false, "F05A", true}};
                            }),
                  " Save failed: the UPS did not keep 2 values",
                  error("The UPS does not hold what was saved:\n"
                        "  Upper limit of input voltage (R5): sent 0A8C, read back nothing\n"
                        "  turn on delay time (R42): meant to send F05A, read back F05A, which "
                        "is not what the window shows\n"
                        "Read Config shows what the UPS holds.")},
        WordsCase{"Silent", OutcomeOf(Ending::CommunicationError), "Communication error !",
                  std::nullopt},
        WordsCase{"WriteRefused",
                  OutcomeOf(Ending::CommunicationError,
                            [](Outcome &o) { o.writeRefusal = "No room to send"; }),
                  "Communication error !",
                  WindowBox{WindowBox::Kind::DefaultError, "No room to send", {}}},
        WordsCase{"PortLostMidRead",
                  OutcomeOf(Ending::PortLost,
                            [](Outcome &o) {
                                o.portMessage = "The device was unplugged";
                                // A port lost during a read or save turns the status line to the
                                // communication error. The next case leaves this flag unset, and
                                // there the line stays as it was; the box is the same in both.
                                o.sequenceStopped = true;
                            }),
                  "Communication error !",
                  error("The connection to the UPS was lost", "The device was unplugged")},
        WordsCase{"PortLostIdle",
                  OutcomeOf(Ending::PortLost,
                            [](Outcome &o) { o.portMessage = "The device was unplugged"; }),
                  std::nullopt,
                  error("The connection to the UPS was lost", "The device was unplugged")},
        WordsCase{"Stopped", OutcomeOf(Ending::Stopped), std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<WordsCase> &info) { return std::string(info.param.name); });

// Words are looked up in the table handed in, never written into the
// functions: a copy with one sentence changed changes that sentence alone.
TEST(WindowWordsTable, ACopyWithOtherWordsPhrasesTheSameOutcome)
{
    // A copy, so the table that the functions use by default stays as it is for the other tests.
    WindowWords words = kWindowWords;
    words.readDone = "Read.";
    words.readRefusedTail = " Refused: ";
    words.communicationError = "No answer";
    words.portLost = "Gone";

    const Outcome refused =
        OutcomeOf(Ending::ReadRefused, [](Outcome &o) { o.refusedSteps = {3}; });
    // The line is put together from readDone, readRefusedTail and the register names: "Read." + "
    // Refused: " + "TD". The names are not among the words changed here.
    EXPECT_EQ(WindowStatus(refused, words), "Read. Refused: TD");
    // The same outcome without a table gives the usual sentence, which shows that changing the
    // copy reached nothing else.
    EXPECT_EQ(WindowStatus(refused), " Reading data from UPS completed - the UPS refused TD");
    EXPECT_EQ(WindowStatus(OutcomeOf(Ending::CommunicationError), words), "No answer");
    const Outcome lost = OutcomeOf(Ending::PortLost, [](Outcome &o) { o.sequenceStopped = true; });
    // A lost port draws on two entries: the status line takes communicationError, because a
    // sequence was stopped, and the box takes portLost.
    EXPECT_EQ(WindowStatus(lost, words), "No answer");
    EXPECT_EQ(WindowReport(lost, words)->message, "Gone");
}

// The two true cases are those whose status line is the communication error. A port lost while
// idle leaves the line alone, and an answer out of step is still an answer, so both give false.
TEST(WindowWordsTable, TheUpsDidNotAnswerOnlyWhereTheStatusLineSaysSo)
{
    EXPECT_TRUE(UpsDidNotAnswer(OutcomeOf(Ending::CommunicationError)));
    EXPECT_TRUE(
        UpsDidNotAnswer(OutcomeOf(Ending::PortLost, [](Outcome &o) { o.sequenceStopped = true; })));
    EXPECT_FALSE(UpsDidNotAnswer(OutcomeOf(Ending::PortLost)));
    EXPECT_FALSE(UpsDidNotAnswer(OutcomeOf(Ending::ReadOutOfStep)));
    EXPECT_FALSE(UpsDidNotAnswer(OutcomeOf(Ending::SaveNotVerified)));
}

} // namespace
