// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the commands report: their exit statuses, the lines on standard error,
// the settings and differences on standard output, and the report of a
// change (save, apply) as text or JSON.

#include <QJsonObject>
#include <optional>
#include <string>
#include <vector>

#include "core/panel/panelmodel.h"
#include "core/profile/fields.h"
#include "qt/cli/commandtable.h"
#include "qt/cli/profilejson.h"

namespace pellix::cli {

constexpr int kDone = 0;
constexpr int kFailed = 1;
// Only with --detailed-exitcodes: done, and the unit changed (or would).
// Scripts under "set -e" take any other status than 0 for a failure.
constexpr int kChanged = 2;

// Each line of `text` on standard error, behind the program's name. Bytes
// that came from outside (a profile, an option, the UPS) may be in it:
// control characters and what is not UTF-8 are shown as \xHH, so no escape
// sequence reaches the terminal and no CR LF forges a line of its own.
void SayLines(const std::string &text);

// SayLines, and the exit status of a failure.
int FailWith(const std::string &text);

// A usage mistake: what is wrong, then the command's right form.
int RefuseUsage(const std::string &command, const std::string &text);

// The exit status of a run a signal ended, with its one-line notice.
int Interrupted(int signal, const std::string &what);

void Print(const std::string &text);
// Text output that holds what the UPS said (its words are Latin-1, and may
// hold control characters): every line as ShownBytes shows it.
void PrintShown(const std::string &text);
void PrintJson(const QJsonObject &object);

// A field's value as a person reads it: a number with its unit.
std::string WithUnit(const FieldSpec &field, const FieldValue &value, const std::string &text);

// "field: value unit" lines, as the window shows each field.
std::string FieldLines(const PanelModel &panel);

// "field: before -> after" lines, each behind `prefix`.
std::string DifferenceLines(const std::vector<FieldChange> &diff, const std::string &prefix = {});

// "registers: R1=... R2=..." for the words read.
std::string RegistersLine(const std::vector<RegisterWord> &words);

std::string JoinLines(const std::vector<std::string> &lines);

// What a save or apply did, for its report.
struct ChangeReport
{
    // Something is different on the unit, or with --dry-run would be.
    bool changed = false;
    bool verified = false;
    std::vector<FieldChange> diff;
    // A dry run: the set commands a save would send; else those that went out.
    std::vector<std::string> commands;
    // The set commands the port wrote (none in a dry run), and those of a
    // save that began and did not go out.
    std::vector<std::string> sent;
    std::vector<std::string> unsent;
    std::optional<std::string> backup; // the file the settings as read went to
    std::string error;
    std::string device; // the device opened
};

// Prints what a save or apply did and returns its exit status.
int Report(const CliOptions &options, const ChangeReport &r);

// How a command ended, as data: the runners fill it in while the port is
// theirs, Tell prints it once and turns it into the exit status.
struct CommandEnd
{
    enum class Kind
    {
        Done,    // `out` for standard output
        Refused, // a mistake on the command line: `reason`, then `command`'s right form
        Failed,  // `reason`
        Stopped, // by `signal`; `reason` says what that left
        Changed, // a save or apply: `change`, and a `signal` that stopped it
    };
    Kind kind = Kind::Done;
    std::string out;
    bool upsBytes = false;           // `out` holds what the UPS said (ShownByteLines)
    std::optional<QJsonObject> json; // printed instead of `out`
    std::string reason;
    std::string command;
    int signal = 0;
    ChangeReport change;
};

// Prints how the command `options` ended and returns its exit status.
int Tell(const CliOptions &options, const CommandEnd &end);

} // namespace pellix::cli
