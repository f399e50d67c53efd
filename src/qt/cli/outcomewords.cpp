// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/cli/outcomewords.h"

#include "qt/cli/clireport.h"

namespace pellix::cli {

namespace {

// What the port said when it would not open or went away. Its advice ends
// with the window's button; on a command line the command is run again.
std::string portMessage(std::string message)
{
    constexpr std::string_view window = "and press Connect again.";
    constexpr std::string_view command = "and run the command again.";
    // Searches from the end, because the advice closes the message. A message without this wording
    // comes back unchanged, and anything behind the phrase is kept.
    if (const auto at = message.rfind(window); at != std::string::npos)
        message.replace(at, window.size(), command);
    return message;
}

} // namespace

// A network port's failed open, in the command line's words: the window's
// "Cannot initialize COM port" speaks of a COM port, which this is not.
std::string NetworkFailureText(const NetworkOpenFailure &failure)
{
    const auto said = [&](std::string_view lead, std::string_view why) {
        return std::string(lead) + " " + failure.address + ": " + std::string(why);
    };
    constexpr std::string_view reach = "Cannot reach";
    constexpr std::string_view open = "Cannot open";
    switch (failure.why) {
    case NetOpenFailure::Refused:
        return said(reach, "connection refused");
    case NetOpenFailure::NoSuchHost:
        return said(reach, "no such host");
    case NetOpenFailure::TimedOut:
        return said(reach, "timed out");
    case NetOpenFailure::NoRoute:
        return said(reach, "no route to the host");
    case NetOpenFailure::TlsRefused:
        return said(reach, "the TLS handshake failed");
    case NetOpenFailure::NotTls:
        return said(reach, "the TLS handshake failed: the server does not speak TLS");
    case NetOpenFailure::SpeaksTls:
        return said(open, "the server speaks TLS");
    case NetOpenFailure::InUse:
        return said(open, "in use by another program");
    case NetOpenFailure::NoSerialLine:
        return said(open, "the server did not set up the serial line");
    case NetOpenFailure::NoTlsLibrary:
        return said(open, "TLS is not available on this machine");
    case NetOpenFailure::Stalled:
        return said(open, "the server does not read what is sent");
    // Leaves the switch for the general text below, which also serves a value that no case names.
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new reason.
    case NetOpenFailure::Other:
        break;
    }
    return said(open, "the connection failed");
}

bool Succeeded(const Outcome &outcome)
{
    // Every ending not named here counts as a failure, so a new kind of success must be added or
    // the run exits with the failure status.
    return outcome.ending == Ending::ReadDone || outcome.ending == Ending::SaveVerified;
}

int ExitStatusFor(const std::optional<Outcome> &outcome)
{
    // The test for a missing outcome comes first, since reading through an empty optional is
    // undefined.
    return outcome && Succeeded(*outcome) ? kDone : kFailed;
}

std::string OutcomeText(const Outcome &outcome, const std::string &lateNote,
                        const WindowWords &words)
{
    // Works on a copy, so the caller's outcome keeps the port's original message and only the
    // printed text is reworded.
    Outcome told = outcome;
    told.portMessage = portMessage(outcome.portMessage);
    const std::string note = lateNote.empty() ? std::string() : "\n" + lateNote;
    // Both conditions are needed: a failed connect that carries no network failure goes on to the
    // window's own report below.
    if (outcome.ending == Ending::ConnectFailed && outcome.networkFailure)
        return NetworkFailureText(*outcome.networkFailure) + "\n" + told.portMessage + note;
    if (const std::optional<WindowBox> box = WindowReport(told, words)) {
        std::string text = box->message;
        if (!box->details.empty())
            text += "\n" + box->details;
        // A network port's note rides on the window's error boxes.
        return box->kind == WindowBox::Kind::Error ? text + note : text;
    }
    std::string status = WindowStatus(told, words).value_or(std::string());
    // When the status is empty or all blanks the search returns npos, and erase then clears the
    // whole string.
    status.erase(0, status.find_first_not_of(' '));
    if (outcome.ending == Ending::CommunicationError)
        status = "no answer from the UPS (" + status + ")";
    return status + note;
}

std::vector<std::string> UnsentCommands(const std::vector<std::string> &planned,
                                        const std::vector<std::string> &sent)
{
    std::size_t next = 0;
    // `next` moves on only when a sent line equals the next planned one. With A, B, C planned and
    // A, A, B sent, the second A is passed over and C remains. With only A and C sent, C does not
    // match B, so B and C both count as unsent.
    for (const std::string &line : sent)
        if (next < planned.size() && planned[next] == line)
            ++next;
    // `next` never exceeds the size of the plan, so the range is valid, and it is empty when
    // everything went out.
    return {planned.begin() + static_cast<std::ptrdiff_t>(next), planned.end()};
}

std::string SentCommandsText(const std::vector<std::string> &sent,
                             const std::vector<std::string> &unsent)
{
    const auto listed = [](const std::vector<std::string> &lines) {
        std::string list;
        for (const std::string &line : lines)
            list += (list.empty() ? "" : ", ") + line;
        return list;
    };
    // With nothing sent the text reads "Sent: nothing.", so the line is never left blank. The
    // second line appears only when something is unsent.
    return "Sent: " + (sent.empty() ? std::string("nothing") : listed(sent)) + "." +
           (unsent.empty() ? "" : "\nNot sent: " + listed(unsent) + ".");
}

} // namespace pellix::cli
