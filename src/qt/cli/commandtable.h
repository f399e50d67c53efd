// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The commands of the command line: what each is called and takes, its
// --help, and the reading of its options into CliOptions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qt/frontend/cmdline.h"

namespace pellix::cli {

enum class Format
{
    Text,
    Json
};

struct CliOptions
{
    std::string command;
    std::optional<std::string> port;
    // probe: every --port given, in order, and --all.
    std::vector<std::string> ports;
    bool all = false;
    std::optional<std::string> tlsCa; // --tls-ca: the CAs a TLS address is checked against
    std::optional<std::int64_t> voltage;
    std::vector<std::string> sets;
    std::optional<std::string> profile;
    Format format = Format::Text;
    bool dryRun = false;
    bool anyModel = false;
    bool allowOutOfRange = false;
    bool detailedExitcodes = false;
    bool allowConsole = false;
    bool help = false;
    std::optional<std::string> backup; // --backup FILE
    bool noBackup = false;
    bool quiet = false; // --quiet: no progress line on standard error
};

// One command.
struct CommandRow
{
    std::string name;
    std::string summary;  // its line in the program's --help
    std::string synopsis; // after "Usage: pellix-config "
    std::string description;
};

// The commands, in the order --help lists them.
const std::vector<CommandRow> &Commands();

// The command called `command` (the last one for a name no command has).
const CommandRow &CommandRowFor(const std::string &command);

// Every option of every command, with the commands that take it: a command
// is parsed with its rows, and an option of another command is named as such.
struct CommandOption
{
    OptionRow row;
    std::vector<std::string> commands; // empty: every command
};

const std::vector<CommandOption> &CommandOptions();

// The options the command `command` takes, as a table to parse with.
std::vector<OptionRow> OptionsOf(const std::string &command);

// "save and apply", "read, save and apply".
std::string Listed(const std::vector<std::string> &words);

// The command's --help.
std::string CommandUsage(const std::string &command);

// The command's synopsis on one line.
std::string OneLineSynopsis(const std::string &command);

// Reads `args` (the command's name first) into the command's options. On a
// mistake returns nullopt and says why in `error`, as one line or several.
std::optional<CliOptions> ParseCommandLine(const std::vector<std::string> &args,
                                           std::string *error);

} // namespace pellix::cli
