// SPDX-License-Identifier: GPL-3.0-or-later
#include "ending.h"

#include "core/codec/numbertext.h"
#include "core/link/exchange.h"

namespace pellix {

namespace {

// Turns the outcome of a connect, read or save into what the window shows: a status line from
// WindowStatus() and a box from WindowReport(), which ShowBox() passes on to the matching kind of
// message box. The two are worked out separately from the same Outcome, so an ending can give
// both, one or neither: a refused read can give both, a completed read only a status, a stopped
// one nothing. The wording comes from WindowWords, and the helpers join it with step names and
// values.
std::string text(std::string_view words)
{
    return std::string(words);
}

// The short names of the steps: "R5, TD" ("Xw" for the save's opening step).
std::string shortNames(const std::vector<int> &steps)
{
    std::string out;
    for (const int step : steps) {
        if (!out.empty())
            out += ", ";
        const auto *row = ExchangeRowFor(step);
        // Step 0 and a step without a row both give "Xw"; the null test has to come before
        // row->query is read.
        out += step == 0 || !row ? std::string("Xw") : std::string(row->query);
    }
    return out;
}

// Keeps order and repeats, so shortNames() lists refused commands just as the outcome holds them.
std::vector<int> stepsOf(const std::vector<RefusedCommand> &commands)
{
    std::vector<int> steps;
    for (const auto &command : commands)
        steps.push_back(command.step);
    return steps;
}

// "  Name\n" for each step: the registers a box lists.
std::string fieldLines(const std::vector<int> &steps)
{
    std::string out;
    for (const int step : steps)
        out += "  " + ExchangeFieldName(step) + "\n";
    return out;
}

std::string counted(int count, std::string_view one, std::string_view many)
{
    // Nothing is put between the number and the word, so both word texts have to bring their own
    // leading space. Only 1 takes the singular; 0 takes the plural.
    return WriteNumberText(count) + text(count == 1 ? one : many);
}

std::string differenceLines(const std::vector<SaveDifference> &differences,
                            const WindowWords &words)
{
    std::string out;
    // Each difference becomes one indented line: field name, the value sent or meant, then the
    // value read back. An empty read-back is replaced by words so the line doesn't end in a blank,
    // and the note on a value that was kept but is shown otherwise comes last.
    for (const auto &d : differences)
        out += "  " + ExchangeFieldName(d.step) + ": " +
               text(d.sent ? words.differenceSent : words.differenceMeant) + d.meant +
               text(words.differenceReadBack) +
               (d.readBack.empty() ? text(words.differenceNothing) : d.readBack) +
               (d.keptButShownOtherwise ? text(words.differenceShownOtherwise) : std::string()) +
               "\n";
    return out;
}

std::string readReport(const Outcome &outcome, const WindowWords &words)
{
    std::string report;
    if (outcome.ending == Ending::ReadOutOfStep)
        report = text(words.outOfStep) + text(words.readOutOfStepAdvice);
    // A read can be out of step and have refusals too. The refused fields then follow after a
    // blank line; with refusals alone the report starts at their heading.
    if (!outcome.refusedSteps.empty()) {
        if (!report.empty())
            report += "\n\n";
        report += text(words.readRefusedHead) + fieldLines(outcome.refusedSteps);
    }
    return report;
}

std::string saveNotAllowedReport(const Outcome &outcome, const WindowWords &words)
{
    // An out-of-step read takes precedence: the report then leaves out refused fields, even if
    // there are some.
    if (outcome.readOutOfStep)
        return text(words.lastReadNotTrusted) + text(words.outOfStep) + " " +
               text(words.nothingSaved);
    return text(words.lastReadRefusedHead) + fieldLines(outcome.refusedSteps) +
           text(words.nothingSaved);
}

std::string saveRefusedReport(const Outcome &outcome, const WindowWords &words)
{
    std::string report = text(words.saveRefusedHead);
    // A command with no sent text still gets its line, with the notSent words in place of the
    // value.
    for (const auto &command : outcome.refusedCommands)
        report += "  " + ExchangeFieldName(command.step) + ": " +
                  command.sent.value_or(text(words.notSent)) + "\n";
    return report + text(words.saveRefusedTail);
}

std::string saveNotVerifiedReport(const Outcome &outcome, const WindowWords &words)
{
    std::string report = text(words.saveNotCheckedHead) + text(words.outOfStep) + "\n";
    // The unsent commands and the differences each appear only when there are some, so no heading
    // stands over an empty list. The opening and the closing advice are there in either case.
    if (!outcome.unsentCommands.empty()) {
        report += text(words.neverWentOutHead);
        for (const auto &command : outcome.unsentCommands)
            report += "  " + command + "\n";
    }
    if (!outcome.differences.empty())
        report += text(words.notMeantHead) + differenceLines(outcome.differences, words);
    return report + text(words.readConfigShows);
}

WindowBox error(std::string message, std::string details = {})
{
    return {WindowBox::Kind::Error, std::move(message), std::move(details)};
}

} // namespace

std::optional<std::string> WindowStatus(const Outcome &outcome, const WindowWords &words)
{
    // There is no default label, so a compiler that checks enum switches can point out an ending
    // added without a case. Endings without a status break out to the nullopt at the end.
    switch (outcome.ending) {
    case Ending::ConnectedKeptEdits:
        return text(words.connectedKept);
    case Ending::NotConnectedForRead:
    case Ending::NotConnectedForSave:
        return text(words.connectFirst);
    case Ending::ReadDone:
        return text(words.readDone);
    case Ending::ReadRefused:
        // A refused read still counts as done; the tail names what is missing, for example "R5,
        // TD".
        return text(words.readDone) + text(words.readRefusedTail) +
               shortNames(outcome.refusedSteps);
    case Ending::ReadOutOfStep:
        return text(words.readDone) + text(words.readOutOfStepTail);
    case Ending::SaveRefused:
        return text(words.saveRefused) + shortNames(stepsOf(outcome.refusedCommands));
    case Ending::SaveVerified:
        // Edits left out of the save don't change the verdict; their number is added behind it. At
        // 0 the plain text stands alone.
        if (outcome.editsNotSaved > 0)
            return text(words.saveVerified) + text(words.editsNotSavedLead) +
                   counted(outcome.editsNotSaved, words.editsNotSavedOne, words.editsNotSavedMany);
        return text(words.saveVerified);
    case Ending::SaveNotVerified:
        return text(words.saveNotVerified);
    case Ending::SaveNotKept:
        // The count is the number of differences, the same entries WindowReport() lists one by one
        // in its box.
        return text(words.saveNotKept) + counted(static_cast<int>(outcome.differences.size()),
                                                 words.valueOne, words.valueMany);
    case Ending::CommunicationError:
        return text(words.communicationError);
    case Ending::PortLost:
        // Losing the port is a communication error here only if it cut a sequence short. Otherwise
        // there is no status text, though WindowReport() still gives a box.
        if (outcome.sequenceStopped)
            return text(words.communicationError);
        return std::nullopt;
    case Ending::NoPortChosen:
    case Ending::ConnectFailed:
    case Ending::Declined:
    case Ending::WrongModel:
    case Ending::SaveNotAllowed:
    case Ending::SaveValuesInvalid:
    case Ending::Stopped:
        break;
    }
    return std::nullopt;
}

std::optional<WindowBox> WindowReport(const Outcome &outcome, const WindowWords &words)
{
    switch (outcome.ending) {
    case Ending::NoPortChosen:
        return error(text(words.selectPort));
    case Ending::ConnectFailed:
        return error(text(words.openFailed), outcome.portMessage);
    case Ending::NotConnectedForRead:
        return error(text(words.readNotConnected));
    case Ending::NotConnectedForSave:
        return error(text(words.saveNotConnected));
    case Ending::ReadRefused:
    case Ending::ReadOutOfStep:
        // An unattended read opens no box that would wait for someone to close it; WindowStatus()
        // still reports the problem.
        if (outcome.unattended)
            return std::nullopt;
        return error(readReport(outcome, words));
    case Ending::WrongModel:
        return WindowBox{WindowBox::Kind::Message, text(words.wrongModel), {}};
    case Ending::SaveNotAllowed:
        return error(saveNotAllowedReport(outcome, words));
    case Ending::SaveValuesInvalid:
        // The check's own message is the whole text, with no heading from WindowWords.
        return error(outcome.checkMessage);
    case Ending::SaveRefused:
        return error(saveRefusedReport(outcome, words));
    case Ending::SaveNotVerified:
        return error(saveNotVerifiedReport(outcome, words));
    case Ending::SaveNotKept:
        return error(text(words.notKeptHead) + differenceLines(outcome.differences, words) +
                     text(words.readConfigShows));
    case Ending::CommunicationError:
        // A box is shown only if the write itself was refused, with the refusal's own text. Any
        // other communication error is left to the status line.
        if (outcome.writeRefusal)
            return WindowBox{WindowBox::Kind::DefaultError, *outcome.writeRefusal, {}};
        return std::nullopt;
    case Ending::PortLost:
        return error(text(words.portLost), outcome.portMessage);
    case Ending::ConnectedKeptEdits:
    case Ending::Declined:
    case Ending::ReadDone:
    case Ending::SaveVerified:
    case Ending::Stopped:
        break;
    }
    return std::nullopt;
}

void ShowBox(MessageBoxes &boxes, const WindowBox &box)
{
    // Only the Error kind passes details on; a box of another kind would lose them here.
    switch (box.kind) {
    case WindowBox::Kind::Error:
        boxes.showError(box.message, box.details);
        break;
    case WindowBox::Kind::Message:
        boxes.showMessage(box.message);
        break;
    case WindowBox::Kind::DefaultError:
        boxes.showDefaultError(box.message);
        break;
    }
}

bool UpsDidNotAnswer(const Outcome &outcome)
{
    // A lost port counts only if it stopped a sequence, the same condition under which
    // WindowStatus() gives the communication error text. Keep the two in step when either changes.
    return outcome.ending == Ending::CommunicationError ||
           (outcome.ending == Ending::PortLost && outcome.sequenceStopped);
}

} // namespace pellix
