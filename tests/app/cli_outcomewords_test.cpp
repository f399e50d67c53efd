// SPDX-License-Identifier: GPL-3.0-or-later
// How the command line words the way a press of the link ended, beside the
// window's status line for it, and the exit status it gives: taken from the
// outcome alone, so rewording the window's sentences changes no decision.

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "outcomes.h"
#include "qt/cli/outcomewords.h"

namespace pellix::cli {
namespace {

using fixtures::OutcomeOf;
const std::string &kOutOfStep = fixtures::kOutOfStepBox;

struct Row
{
    const char *name;
    Outcome outcome;
    std::optional<std::string> windowStatus; // nullopt: the window's line stays
    std::string commandText;
    int exitStatus;
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

class OutcomeRows : public testing::TestWithParam<Row>
{
};

TEST_P(OutcomeRows, WindowLineCommandTextAndExitStatus)
{
    const Row &row = GetParam();
    EXPECT_EQ(WindowStatus(row.outcome), row.windowStatus);
    EXPECT_EQ(OutcomeText(row.outcome), row.commandText);
    EXPECT_EQ(ExitStatusFor(row.outcome), row.exitStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, OutcomeRows,
    testing::Values(
        Row{"ReadDone", OutcomeOf(Ending::ReadDone), " Reading data from UPS completed",
            "Reading data from UPS completed", 0},
        Row{"ReadOutOfStep", OutcomeOf(Ending::ReadOutOfStep),
            " Reading data from UPS completed - not trusted: the UPS answered out of step",
            kOutOfStep + " Nothing is saved from this read; run the command again.", 1},
        Row{"Silent", OutcomeOf(Ending::CommunicationError), "Communication error !",
            "no answer from the UPS (Communication error !)", 1},
        Row{"SaveVerified", OutcomeOf(Ending::SaveVerified), " Saving Complete (verified)",
            "Saving Complete (verified)", 0},
        Row{"SaveAfterAnUntrustedRead",
            OutcomeOf(Ending::SaveNotAllowed, [](Outcome &o) { o.readOutOfStep = true; }),
            std::nullopt,
            "The last read is not trusted. " + kOutOfStep +
                " Nothing was saved; run the command again for a clean read.",
            1},
        Row{"PortInUse",
            OutcomeOf(Ending::ConnectFailed,
                      [](Outcome &o) {
                          o.portMessage = "/dev/ttyUSB0 is in use by another program.\n"
                                          "Close it and press Connect again.";
                      }),
            std::nullopt,
            "Cannot initialize COM port\n/dev/ttyUSB0 is in use by another program.\n"
            "Close it and run the command again.",
            1},
        // A network port's failed open is named as such, from the failure
        // as data; the adapter's detail follows with its advice.
        Row{"NetworkPortRefused",
            OutcomeOf(Ending::ConnectFailed,
                      [](Outcome &o) {
                          o.portMessage = "rfc2217://ups.example:4001: connection refused: "
                                          "nothing listens on port 4001 of ups.example.";
                          o.networkFailure = NetworkOpenFailure{NetOpenFailure::Refused,
                                                                "rfc2217://ups.example:4001"};
                      }),
            std::nullopt,
            "Cannot reach rfc2217://ups.example:4001: connection refused\n"
            "rfc2217://ups.example:4001: connection refused: nothing listens on port 4001 of "
            "ups.example.",
            1},
        Row{"NetworkPortInUse",
            OutcomeOf(Ending::ConnectFailed,
                      [](Outcome &o) {
                          o.portMessage = "tcp://ups.example:4001 is in use by another program.\n"
                                          "Close the other client and press Connect again.";
                          o.networkFailure =
                              NetworkOpenFailure{NetOpenFailure::InUse, "tcp://ups.example:4001"};
                      }),
            std::nullopt,
            "Cannot open tcp://ups.example:4001: in use by another program\n"
            "tcp://ups.example:4001 is in use by another program.\n"
            "Close the other client and run the command again.",
            1},
        Row{"WrongModel", OutcomeOf(Ending::WrongModel), std::nullopt,
            "This program can use only with Marquent Pellix series", 1},
        Row{"Declined", OutcomeOf(Ending::Declined), std::nullopt, "", 1}),
    [](const testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// A network port's note on late answers follows the status line, and rides
// on an error box as the window's would, but not on a box of another kind.
TEST(OutcomeText, CarriesTheLateAnswersNoteWhereTheWindowWould)
{
    EXPECT_EQ(OutcomeText(OutcomeOf(Ending::CommunicationError), "late"),
              "no answer from the UPS (Communication error !)\nlate");
    EXPECT_EQ(OutcomeText(OutcomeOf(Ending::ReadOutOfStep), "late"),
              kOutOfStep + " Nothing is saved from this read; run the command again.\nlate");
    EXPECT_EQ(OutcomeText(OutcomeOf(Ending::WrongModel), "late"),
              "This program can use only with Marquent Pellix series");
    EXPECT_EQ(ExitStatusFor(std::nullopt), 1);
}

// The window's sentences reworded in a copy of its table: its status lines
// say something else, and not one exit status moves.
TEST(ExitStatus, DoesNotFollowTheWindowsWording)
{
    WindowWords reworded = kWindowWords;
    reworded.readDone = " Read finished";
    reworded.communicationError = "The UPS is silent";
    reworded.saveVerified = " Saved and checked";
    const Outcome outcomes[] = {OutcomeOf(Ending::ReadDone), OutcomeOf(Ending::CommunicationError),
                                OutcomeOf(Ending::SaveVerified), OutcomeOf(Ending::ReadOutOfStep)};
    for (const Outcome &outcome : outcomes) {
        const int status = ExitStatusFor(outcome);
        EXPECT_NE(WindowStatus(outcome, reworded), WindowStatus(outcome));
        EXPECT_EQ(ExitStatusFor(outcome), status);
        EXPECT_EQ(status,
                  outcome.ending == Ending::ReadDone || outcome.ending == Ending::SaveVerified ? 0
                                                                                               : 1);
    }
    EXPECT_EQ(OutcomeText(OutcomeOf(Ending::ReadDone), {}, reworded), "Read finished");
}

// What did not go out is what the save was to send behind the last command
// the port wrote: a command written again (a resend) moves nothing on.
TEST(SentCommands, UnsentAreThoseBehindTheLastOneWritten)
{
    const std::vector<std::string> planned{"Xw", "R5=0A8C", "R4=06C2", "TD=60"};
    const struct
    {
        const char *name;
        std::vector<std::string> sent;
        std::vector<std::string> unsent;
        std::string text;
    } cases[] = {
        {"first only",
         {"Xw"},
         {"R5=0A8C", "R4=06C2", "TD=60"},
         "Sent: Xw.\nNot sent: R5=0A8C, R4=06C2, TD=60."},
        {"a resend",
         {"Xw", "R5=0A8C", "R5=0A8C"},
         {"R4=06C2", "TD=60"},
         "Sent: Xw, R5=0A8C, R5=0A8C.\nNot sent: R4=06C2, TD=60."},
        {"all", planned, {}, "Sent: Xw, R5=0A8C, R4=06C2, TD=60."},
        {"none", {}, planned, "Sent: nothing.\nNot sent: Xw, R5=0A8C, R4=06C2, TD=60."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> unsent = UnsentCommands(planned, c.sent);
        EXPECT_EQ(unsent, c.unsent);
        EXPECT_EQ(SentCommandsText(c.sent, unsent), c.text);
    }
}

} // namespace
} // namespace pellix::cli
