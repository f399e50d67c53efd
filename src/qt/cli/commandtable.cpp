// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/cli/commandtable.h"

#include <algorithm>

#include "core/codec/numbertext.h"
#include "core/panel/limittables.h"
#include "core/profile/fields.h"
#include "qt/cli/profilejson.h"
#include "qt/cli/subcommands.h"
#include "qt/frontend/output.h"

namespace pellix::cli {

// Keeps the command line's vocabulary in two tables, one of commands and one of options, and
// derives both the help texts and the parsing from them. IsSubcommand matches a word against the
// command names; ParseCommandLine takes the words from the command's name on, narrows the option
// table to that command through OptionsOf, and fills a CliOptions or fails with a text.
// CommandUsage goes through the same OptionsOf, so a command's help lists the options its parser
// is given. Both tables are built on first use and never changed afterwards, so references to
// their rows stay valid while the program runs.
const std::vector<CommandRow> &Commands()
{
    static const std::vector<CommandRow> table{
        {"read", "Read a UPS and print its settings, or a profile with --format json.",
         "read --port DEVICE [--voltage VOLTS] [--format text|json]\n"
         "                          [--allow-console] [--tls-ca FILE]",
         "Reads the UPS once and prints every setting as the window shows it, with its\n"
         "unit and the register words as read. --format json prints a profile for apply.\n"
         "Without --voltage the nominal voltage is the one the unit names in its\n"
         "identification (\"PELLIX SIl 2000VA 230V\" names 230); a unit that names none\n"
         "needs --voltage. A --voltage other than the one named is used, with a note.\n"},
        {"save", "Change settings by name and save them when something differs.",
         "save --port DEVICE [--voltage VOLTS] --set FIELD=VALUE...\n"
         "                          [--dry-run] [--allow-out-of-range] "
         "[--detailed-exitcodes]\n"
         "                          [--backup FILE|--no-backup] [--format text|json]\n"
         "                          [--allow-console] [--tls-ca FILE]",
         "Reads the UPS, makes the changes as the window would and, when something\n"
         "differs, keeps a backup of the settings as read, saves and reads back. Prints\n"
         "each change and, last, whether the UPS holds them (\"verified\"). The nominal\n"
         "voltage is taken as read takes it, before anything is sent. FIELD is a\n"
         "setting's name, in any case, with - or _ between its words;\n"
         "pellix-config fields lists every FIELD with its unit and allowed values.\n"
         "Exits 0 when done (changed or not), 1 on failure, 64 on a mistake in the\n"
         "command line; with --detailed-exitcodes, 2 when the unit was changed (or with\n"
         "--dry-run would be).\n"},
        {"apply", "Make a UPS hold the settings of a profile.",
         "apply --port DEVICE [--voltage VOLTS] [--dry-run]\n"
         "                           [--any-model] [--allow-out-of-range]\n"
         "                           [--detailed-exitcodes] [--backup FILE|--no-backup]\n"
         "                           [--format text|json] [--allow-console]\n"
         "                           [--tls-ca FILE] PROFILE",
         "Like save, with the values of a profile (a file, or - for standard input).\n"
         "A backup written by save or apply is a profile: applying it restores the unit.\n"
         "The profile's voltage is used; a note says so when the unit names another.\n"
         "DEVICE may be a network port: rfc2217://HOST:PORT, tcp://HOST:PORT, or either\n"
         "over TLS (rfc2217+tls://, tcp+tls://), checked against the system's CAs or\n"
         "those of --tls-ca FILE.\n"},
        {"defaults", "Print the factory defaults for a nominal voltage.",
         "defaults --voltage VOLTS [--format text|json]",
         "Prints the factory defaults for that nominal voltage; json prints a profile.\n"},
        {"fields", "List the settings with their units and allowed values.",
         "fields [--voltage VOLTS] [--port DEVICE] [--format text|json]\n"
         "                            [--allow-console] [--tls-ca FILE]",
         "Lists every setting that --set and profiles name: its unit and the values it\n"
         "takes, for the nominal voltage given or for each. With --port, reads the UPS\n"
         "once and shows its value beside each (nothing is written).\n"},
        {"ports", "List the device behind each \"COM n\".", "ports",
         "Lists the device behind each \"COM n\" (as --list-ports).\n"},
    };
    return table;
}

const std::vector<CommandOption> &CommandOptions()
{
    // Built on the first call rather than at program start, because the --voltage row calls
    // NominalVoltagesText for its help. The names in each command list must be spelled as in
    // Commands(): takes compares them exactly, and a misspelt one would silently leave the option
    // out of that command.
    static const std::vector<CommandOption> table{
        {{{"h", "help"}, "", "Displays this help."}, {}},
        {{{"port"},
          "DEVICE",
          "The device the UPS is on: a serial device, a USB-serial\n"
          "adapter or a /dev/serial/by-id link; never empty."},
         {"read", "save", "apply", "fields"}},
        {{{"voltage"},
          "VOLTS",
          "The UPS's nominal voltage: " + NominalVoltagesText(" or ") +
              ".\nread, save and apply take the one the unit names\n"
              "when it is not given."},
         {"read", "save", "apply", "defaults", "fields"}},
        {{{"set"}, "FIELD=VALUE", "A setting to change; may be given many times."}, {"save"}},
        {{{"dry-run"}, "", "Read and print the difference; send nothing but the read."},
         {"save", "apply"}},
        {{{"any-model"}, "", "Apply a profile read from a unit of another model."}, {"apply"}},
        {{{"allow-out-of-range"},
          "",
          "Send values outside the range the window's limit dialogs\n"
          "and spinners offer."},
         {"save", "apply"}},
        {{{"backup"},
          "FILE",
          "Where the settings as read are kept before anything is\n"
          "sent (default: a new file in\n"
          "$XDG_STATE_HOME/pellix-config/backups/)."},
         {"save", "apply"}},
        {{{"no-backup"}, "", "Keep no backup."}, {"save", "apply"}},
        {{{"detailed-exitcodes"},
          "",
          "Exit 2 when the unit was changed (or with --dry-run would\n"
          "be); without it a change done exits 0."},
         {"save", "apply"}},
        {{{"format"}, "text|json", "What to print: text (the default) or JSON."},
         {"read", "save", "apply", "defaults", "fields"}},
        {{{"allow-console"},
          "",
          "Lets --port name the system console's device, which is\n"
          "refused otherwise. Only for a UPS that really hangs on\n"
          "the console port."},
         {"read", "save", "apply", "fields"}},
        {{{"tls-ca"},
          "FILE",
          "Check the certificates of a TLS network port against the\n"
          "CAs in FILE (PEM) instead of the system's."},
         {"read", "save", "apply", "fields"}},
    };
    return table;
}

namespace {

bool takes(const CommandOption &option, const std::string &command)
{
    // The test for an empty list comes first because a search in it finds nothing; without it
    // --help would belong to no command.
    return option.commands.empty() || std::find(option.commands.begin(), option.commands.end(),
                                                command) != option.commands.end();
}

} // namespace

std::vector<OptionRow> OptionsOf(const std::string &command)
{
    std::vector<OptionRow> table;
    // Rows are copied in table order, so the order of CommandOptions is the order of the rows
    // handed to the help. A name that no command has still gets the rows open to every command,
    // which is --help alone.
    for (const CommandOption &option : CommandOptions())
        if (takes(option, command))
            table.push_back(option.row);
    return table;
}

const CommandRow &CommandRowFor(const std::string &command)
{
    for (const CommandRow &row : Commands())
        if (row.name == command)
            return row;
    // The fallback keeps the returned reference valid for an unknown name, but the caller cannot
    // tell it from a match; IsSubcommand answers that question. It depends on the table's order: a
    // row added at the end becomes the new fallback.
    return Commands().back();
}

std::string Listed(const std::vector<std::string> &words)
{
    std::string out;
    // The separator goes in front of each word and is chosen by position. With three words, index
    // 1 gets a comma because 2 is not 3, and index 2 gets " and " because 3 is. A single word
    // stands alone, and an empty list gives an empty string.
    for (std::size_t i = 0; i < words.size(); ++i)
        out += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    return out;
}

std::string CommandUsage(const std::string &command)
{
    const CommandRow &row = CommandRowFor(command);
    // The synopsis brings its own line breaks and indentation, counted for this lead. "Usage:
    // pellix-config " is 21 characters and "save " 5 more, so the further lines of save start at
    // column 26, and those of apply, one letter longer, at 27. Changing the lead or a command's
    // name means indenting its row again.
    return "Usage: pellix-config " + row.synopsis + "\n" + row.description + "\nOptions:\n" +
           OptionLines(OptionsOf(command));
}

std::string OneLineSynopsis(const std::string &command)
{
    std::string synopsis;
    // A line break becomes one blank, and the indentation after it is dropped because the text
    // then already ends in a blank. "text|json]", a break, 26 blanks and "[--allow-console]" come
    // out with one blank between them. The empty check keeps back() from being called on an empty
    // string.
    for (const char c : CommandRowFor(command).synopsis)
        if (c == '\n')
            synopsis += ' ';
        else if (c != ' ' || synopsis.empty() || synopsis.back() != ' ')
            synopsis += c;
    return synopsis;
}

// Works in a fixed order: split the words by the command's options, check the extra words, refuse
// repeats, check each value, and only then ask for what the command cannot do without. The first
// mistake ends the parse. `args` must hold at least the command's name, and `error` must point to
// a string, which is written only on failure. The name itself is not checked here.
std::optional<CliOptions> ParseCommandLine(const std::vector<std::string> &args, std::string *error)
{
    CliOptions options;
    options.command = args.front();
    const std::string &command = options.command;
    // Sets the caller's text and returns the empty result in one expression, so each check below
    // can be a single return.
    auto fail = [&](const std::string &why) -> std::optional<CliOptions> {
        *error = why;
        return std::nullopt;
    };
    // The lambdas in `words` refer to this table and to the command's name, so both must live
    // until MistakeText has run.
    const std::vector<OptionRow> table = OptionsOf(command);
    // An option of another command is named as such; a value is named by
    // its option's line in --help.
    const MistakeWords words{
        [&](const std::string &option) {
            const std::string why = command + " takes no option " + Quoted(option);
            // Reached for an option this command does not take. All rows are searched: --set given
            // to read is reported as an option of save, while a name found in no row gets a
            // suggestion drawn from this command's own options.
            for (const CommandOption &other : CommandOptions())
                if (FindOption({other.row}, option))
                    return why + " (an option of " + Listed(other.commands) + ")";
            return why + DidYouMean(option, OptionNames(table));
        },
        [](const OptionRow &row, const std::string &option, bool followed) {
            const std::string form = option + " " + row.valueName;
            return followed ? "a value (" + form + ")" : "a value: " + form;
        }};
    ParsedArguments parsed;
    ArgumentMistake mistake;
    // The first word is the command's name, already taken above, so parsing starts at the second.
    if (!ParseArguments(table, std::vector<std::string>(args.begin() + 1, args.end()), &parsed,
                        &mistake))
        return fail(MistakeText(mistake, table, words));
    // The flags are read before the value options because the --backup check below needs noBackup
    // to be set already.
    parsed.readFlags({{"h", &options.help},
                      {"dry-run", &options.dryRun},
                      {"any-model", &options.anyModel},
                      {"allow-out-of-range", &options.allowOutOfRange},
                      {"no-backup", &options.noBackup},
                      {"detailed-exitcodes", &options.detailedExitcodes},
                      {"allow-console", &options.allowConsole}});
    options.sets = parsed.values("set");

    // Only apply takes a word that is not an option, and just one. With "apply a.json b.json" the
    // first is stored and the second fails with a message naming both; for the other commands the
    // first such word is already a mistake.
    for (const std::string &arg : parsed.positional()) {
        if (command != "apply")
            return fail("unexpected argument " + Quoted(arg));
        if (options.profile)
            return fail("one profile only (" + Quoted(*options.profile) + " and " + Quoted(arg) +
                        ")");
        options.profile = arg;
    }
    // These options hold one value, and the blocks below look only at the first, so a second is
    // refused instead of being dropped silently. --set is left out because it may be repeated.
    for (const char *name : {"port", "voltage", "format", "backup", "tls-ca"})
        if (parsed.values(name).size() > 1)
            return fail(std::string("--") + name + " is given twice");

    if (const auto ports = parsed.values("port"); !ports.empty()) {
        // Never empty: an empty device would be the default one, and the
        // default of the first port is often the system console.
        if (ports.front().empty())
            return fail("--port is given an empty device path");
        options.port = ports.front();
    }
    if (const auto voltages = parsed.values("voltage"); !voltages.empty()) {
        const std::string &value = voltages.front();
        const NumberText number = ReadNumberText(value);
        // The tests run from left to right, so the number is compared with the nominal voltages
        // only once it was read properly. The character test admits digits only: "+230" is refused
        // whatever the number reader makes of it.
        if (!number.ok() || value.find_first_not_of("0123456789") != std::string::npos ||
            !IsNominalVoltage(number.value))
            return fail("--voltage: " + Quoted(value) + " is not one of " + NominalVoltagesText());
        options.voltage = number.value;
    }
    // The two words must match exactly, in lower case. Without the option the format stays Text,
    // the default in CliOptions.
    if (const auto formats = parsed.values("format"); !formats.empty()) {
        if (formats.front() == "text")
            options.format = Format::Text;
        else if (formats.front() == "json")
            options.format = Format::Json;
        else
            return fail("--format: " + Quoted(formats.front()) + " is not text or json");
    }
    if (const auto cas = parsed.values("tls-ca"); !cas.empty()) {
        if (cas.front().empty())
            return fail("--tls-ca needs one file of CA certificates (PEM)");
        options.tlsCa = cas.front();
    }
    if (const auto backups = parsed.values("backup"); !backups.empty()) {
        if (backups.front().empty())
            return fail("--backup is given an empty path");
        // An empty path has been refused just before, so this compares a real path with the flag.
        // The order in which the two options were typed does not matter.
        if (options.noBackup)
            return fail("--backup and --no-backup contradict each other; give one");
        options.backup = backups.front();
    }
    // Help returns before the checks for missing arguments, so "save --help" works without --port
    // or --set. It comes after the value checks, so a bad --voltage is still reported even with
    // --help.
    if (options.help)
        return options;
    // fields may do without a port, since it can list the settings with no UPS, and defaults and
    // ports do not take the option at all.
    const bool needsPort = command == "read" || command == "save" || command == "apply";
    if (needsPort && !options.port)
        return fail(command + " needs --port DEVICE");
    // read, save and apply take the voltage the unit names when none is given.
    if (command == "defaults" && !options.voltage)
        return fail(command + " needs --voltage VOLTS (" + NominalVoltagesText(" or ") + ")");
    // Only the presence of a --set is checked. The FIELD=VALUE texts are passed on as typed,
    // neither split nor compared with the known fields here.
    if (command == "save" && options.sets.empty())
        return fail("save needs at least one --set FIELD=VALUE");
    if (command == "apply" && !options.profile)
        return fail("apply needs a PROFILE (a file, or - for standard input)");
    return options;
}

} // namespace pellix::cli

namespace pellix {

using cli::CommandRow;
using cli::Commands;
using cli::CommandUsage;

bool IsSubcommand(std::string_view arg)
{
    // The comparison is exact, so "Read" or a shortened name is not a command.
    for (const CommandRow &command : Commands())
        if (arg == command.name)
            return true;
    return false;
}

std::string SubcommandsUsage()
{
    std::string usage = "Commands (no display needed; see pellix-config COMMAND --help):\n";
    for (const CommandRow &command : Commands()) {
        std::string line = "  " + command.name;
        // Pads each name to a common column for the summaries: "  read" is 6 characters and gets 7
        // blanks, "  defaults" is 10 and gets 3. resize also cuts, so a name needs to stay within
        // 10 characters to be shown whole with a blank behind it.
        line.resize(13, ' ');
        usage += line + command.summary + "\n";
    }
    return usage;
}

std::string EveryCommandsUsage()
{
    std::string usage;
    // The leading line break sets each command's help apart from the text before it, the first one
    // included.
    for (const CommandRow &command : Commands())
        usage += "\n" + CommandUsage(command.name);
    return usage;
}

} // namespace pellix
