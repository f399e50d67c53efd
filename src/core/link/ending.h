// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/interfaces.h"

namespace pellix {

// How a press of Connect, Read Config or Save Config (or what they set
// going) ended, as data. The link decides nothing by its words: each front
// end phrases an outcome in its own vocabulary, the window through the
// words below.
enum class Ending
{
    // Connect
    NoPortChosen,       // no COM choice; nothing was opened
    ConnectFailed,      // the port would not open (`portMessage`)
    ConnectedKeptEdits, // connected without reading: the window keeps its edits
                        // Read Config, Save Config or Load default pressed while not connected.
    NotConnectedForRead,
    NotConnectedForSave,
    // The user answered "No" to a question: nothing was done.
    Declined,

    // A read that got every answer. ReadOutOfStep wins over ReadRefused when
    // both hold; `refusedSteps` lists the refusals either way.
    ReadDone,
    ReadRefused,
    ReadOutOfStep,
    // The identification is not a Pellix unit's: the read stopped.
    WrongModel,

    // Save Config's checks refused before anything was sent: the last read
    // was out of step (`readOutOfStep`) or had refusals among the registers
    // the save writes (`refusedSteps`), or the window holds values that
    // cannot be sent (`checkMessage`).
    SaveNotAllowed,
    SaveValuesInvalid,

    // A save that sent its commands.
    SaveRefused,     // the UPS answered "NK" to some (`refusedCommands`)
    SaveVerified,    // the read-back holds every value meant
    SaveNotVerified, // out of step: it could not be checked
    SaveNotKept,     // the read-back differs (`differences`)

    // Any running read or save.
    CommunicationError, // no answer for three ticks, or the port refused a write
    PortLost,           // the device went away (`portMessage`)
    Stopped,            // the program stopped it (the window closing, a signal)
};

// A register the read-back of a save did not show as meant.
struct SaveDifference
{
    int step = 0;
    std::string meant;    // the value part of the command: "60" of "TD=60"
    bool sent = false;    // false: the command never went out
    std::string readBack; // empty: nothing came back
    // The UPS holds the value, but a read of it would not show what the
    // window showed when the save began.
    bool keptButShownOtherwise = false;
};

// A command of a save the UPS refused.
struct RefusedCommand
{
    int step = 0;
    std::optional<std::string> sent; // nullopt: it never went out
};

struct Outcome
{
    Outcome() = default;
    explicit Outcome(Ending how) : ending(how) {}

    Ending ending = Ending::ReadDone;

    // Reads, and SaveNotAllowed: the registers (exchange steps) the UPS
    // answered "NK" for in the read.
    std::vector<int> refusedSteps;
    // SaveNotAllowed: the last read was out of step.
    bool readOutOfStep = false;
    // SaveValuesInvalid: what the window's own check of the values said.
    std::string checkMessage;

    // SaveRefused.
    std::vector<RefusedCommand> refusedCommands;
    // SaveNotKept, and SaveNotVerified when its read-back was in step.
    std::vector<SaveDifference> differences;
    // SaveNotVerified: the commands meant that never went out.
    std::vector<std::string> unsentCommands;
    // SaveVerified (counted for every save that was read back): registers
    // the window now shows otherwise than the UPS holds, for edits made
    // while the save ran.
    int editsNotSaved = 0;

    // ConnectFailed and PortLost: what the system said.
    std::string portMessage;
    // ConnectFailed on a network port: why it would not open, as data.
    std::optional<NetworkOpenFailure> networkFailure;
    // CommunicationError: the port refused a line, with this reason
    // (nullopt: the UPS went silent).
    std::optional<std::string> writeRefusal;
    // PortLost: a read or save was running and was stopped. Lost while
    // idle, the status line stays as it was.
    bool sequenceStopped = false;
    // Reads: completed by lines that came while nothing ran (after a time-out,
    // or from a device that keeps sending). Nobody waits for it, so the status
    // line alone tells it: a stream of such lines must not stack boxes.
    bool unattended = false;
};

// The window's words: every status line and box text the link shows,
// exactly as the window shows them. Plain data: a copy with other words
// phrases the same outcomes otherwise.
struct WindowWords
{
    // Status lines while a sequence runs.
    std::string_view reading = " Reading data from UPS";
    std::string_view saving = " Saving configuration";
    std::string_view saveSent = " Saving Complete";

    // Status lines that end one.
    std::string_view readDone = " Reading data from UPS completed";
    std::string_view readOutOfStepTail = " - not trusted: the UPS answered out of step";
    std::string_view readRefusedTail = " - the UPS refused "; // + short names
    std::string_view communicationError = "Communication error !";
    std::string_view saveVerified = " Saving Complete (verified)";
    // " - 1 edit not yet saved", " - 2 edits not yet saved"
    std::string_view editsNotSavedLead = " - ";
    std::string_view editsNotSavedOne = " edit not yet saved";
    std::string_view editsNotSavedMany = " edits not yet saved";
    std::string_view saveNotVerified = " Saving Complete (not verified)";
    // " Save failed: the UPS did not keep 1 value"
    std::string_view saveNotKept = " Save failed: the UPS did not keep ";
    std::string_view valueOne = " value";
    std::string_view valueMany = " values";
    std::string_view saveRefused = " Save failed: the UPS refused "; // + short names
    std::string_view connectFirst = " Connect COM port first !";
    std::string_view connectedKept = " Connected - not read: the window keeps its edits";

    // Questions.
    std::string_view readOverEditsOnConnect =
        "The window holds changes that the UPS does not have yet.\n\n"
        "Read the UPS now? \"Yes\" reads it and replaces them. \"No\" connects without "
        "reading and keeps them, so that Save Config can send them again.";

    // Boxes.
    std::string_view selectPort = "Please select comport before connect to the UPS";
    std::string_view openFailed = "Cannot initialize COM port";
    std::string_view readNotConnected = "Connect to the UPS before read config!";
    std::string_view saveNotConnected = "Connect to the UPS before save config!";
    std::string_view portLost = "The connection to the UPS was lost";
    std::string_view wrongModel = "This program can use only with Marquent Pellix series";
    std::string_view outOfStep =
        "The UPS answered out of step: a query had to be sent again before its answer came, or "
        "more answers came than queries were sent. The values shown may belong to other "
        "registers.";
    std::string_view readOutOfStepAdvice =
        " Save Config will not write them back until Read Config gets a clean read.";
    std::string_view readRefusedHead =
        "The UPS refused these registers (it answered \"NK\"); their settings still show what "
        "they showed before the read:\n";
    std::string_view lastReadNotTrusted = "The last read is not trusted. ";
    std::string_view lastReadRefusedHead =
        "The UPS refused these registers in the last read, so what they show is not what the "
        "UPS holds:\n";
    std::string_view nothingSaved = "Nothing was saved: Read Config first.";
    std::string_view saveRefusedHead = "The UPS refused these commands, so the save failed:\n";
    std::string_view notSent = "(not sent)";
    std::string_view saveRefusedTail =
        "The UPS may now hold some new and some old values; Read Config shows what it holds.";
    std::string_view saveNotCheckedHead = "The save was sent, but it could not be checked. ";
    std::string_view neverWentOutHead = "These commands never went out:\n";
    std::string_view notMeantHead = "The UPS does not hold what the save meant to write:\n";
    std::string_view notKeptHead = "The UPS does not hold what was saved:\n";
    // "  Name: sent 60, read back 0045, which is not what the window shows"
    std::string_view differenceSent = "sent ";
    std::string_view differenceMeant = "meant to send ";
    std::string_view differenceReadBack = ", read back ";
    std::string_view differenceNothing = "nothing";
    std::string_view differenceShownOtherwise = ", which is not what the window shows";
    std::string_view readConfigShows = "Read Config shows what the UPS holds.";
};

inline constexpr WindowWords kWindowWords{};

// A box of the window: which kind, and what it says.
struct WindowBox
{
    enum class Kind
    {
        Error,        // MessageBoxes::showError
        Message,      // MessageBoxes::showMessage
        DefaultError, // MessageBoxes::showDefaultError
    };
    Kind kind = Kind::Error;
    std::string message;
    std::string details;

    bool operator==(const WindowBox &) const = default;
};

// The status line an outcome leaves in the window; nullopt where the
// window keeps the line it had (a box says it all).
std::optional<std::string> WindowStatus(const Outcome &outcome,
                                        const WindowWords &words = kWindowWords);
// The box the window shows for an outcome; nullopt where the status line
// says it all.
std::optional<WindowBox> WindowReport(const Outcome &outcome,
                                      const WindowWords &words = kWindowWords);

// Shows a box through the window's boxes.
void ShowBox(MessageBoxes &boxes, const WindowBox &box);

// Whether an outcome tells the window's user that the UPS did not answer
// (the status line says so, and the advice on what to check applies).
bool UpsDidNotAnswer(const Outcome &outcome);

} // namespace pellix
