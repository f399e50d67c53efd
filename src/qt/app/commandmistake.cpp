// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/app/commandmistake.h"

#include <cctype>
#include <string_view>

#include "qt/app/options.h"
#include "qt/cli/commandtable.h"
#include "qt/frontend/cmdline.h"
#include "qt/frontend/output.h"

namespace pellix {

using namespace cli;

namespace {

// The first line of a command's synopsis: its name and what it needs.
std::string shortSynopsis(const std::string &command)
{
    const std::string &synopsis = CommandRowFor(command).synopsis;
    return synopsis.substr(0, synopsis.find('\n'));
}

// The commands a word was meant for: those it begins (a command cut short),
// else the one it is a slip for, in any case of letters.
std::vector<std::string> meantCommands(const std::string &word)
{
    std::string lower = word;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> begun;
    for (const CommandRow &command : Commands())
        if (command.name.starts_with(lower))
            begun.push_back(command.name);
    if (!begun.empty())
        return begun;
    if (std::string nearest = Nearest(lower, NamesOf(Commands())); !nearest.empty())
        return {nearest};
    return {};
}

// "ports or probe", "apply, ports or probe".
std::string eitherOf(const std::vector<std::string> &words)
{
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i)
        out += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return out;
}

// Whether a word without a slash reads as the name of a serial device under
// /dev ("ttyUSB0", "ttyACM1", "rfcomm0", "cu.usbserial") or a COM port
// ("COM1"): the window's port options take it, as a path.
bool looksLikeDevice(const std::string &word)
{
    std::string lower = word;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string_view lead : {"tty", "cu.", "rfcomm", "pts"})
        if (lower.starts_with(lead))
            return true;
    return lower.size() > 3 && lower.starts_with("com") &&
           lower.find_first_not_of("0123456789", 3) == std::string::npos;
}

} // namespace

std::string CommandMistake(const std::vector<std::string> &args)
{
    if (args.empty())
        return {};
    // A word where a command goes is a misspelled command; a device would
    // be a path.
    const std::string &first = args.front();
    if (!IsOptionArgument(first) && first.find('/') == std::string::npos && !first.empty()) {
        const std::vector<std::string> meant = meantCommands(first);
        const std::string unknown = "unknown command " + Quoted(first);
        if (meant.size() == 1)
            return unknown + "; did you mean " + meant.front() + "? (pellix-config " +
                   shortSynopsis(meant.front()) + ")";
        if (!meant.empty())
            return unknown + "; did you mean " + eitherOf(meant) + "?";
        const std::string list = unknown + "; the commands are " + Listed(NamesOf(Commands()));
        // A device's name given alone was meant for a port of the window.
        if (looksLikeDevice(first))
            return list + " (a device is given with the port's option, e.g. --com1 " +
                   ShownArgument(first) + ")";
        return list;
    }
    // The window has no use for an option of the commands: it is one left
    // out (pellix-config --port ... meant pellix-config read --port ...).
    for (const std::string &arg : args) {
        if (arg == "--")
            break;
        if (!IsOptionArgument(arg) || IsProgramOption(arg) || IsQtOption(arg))
            continue;
        // The option itself, or the one it is a slip for.
        std::string name = arg.substr(0, arg.find('='));
        std::string slip;
        for (const CommandOption &option : CommandOptions()) {
            if (option.commands.empty())
                continue;
            const std::string nearest = Nearest(name, OptionNames({option.row}));
            // One near a window option too is left to the window's parser.
            if (!nearest.empty() && nearest != name && slip.empty() && !IsProgramOption(nearest))
                slip = nearest;
        }
        if (!slip.empty())
            return "unknown option " + Quoted(name) + "; did you mean " + slip +
                   "? It is an option of a command, e.g. pellix-config " +
                   [&] {
                       for (const CommandOption &option : CommandOptions())
                           if (FindOption({option.row}, slip))
                               return option.commands.front();
                       return std::string();
                   }() +
                   " ... " + slip;
        for (const CommandOption &option : CommandOptions()) {
            if (option.commands.empty() || !FindOption({option.row}, arg))
                continue;
            return name + " is an option of the command" +
                   (option.commands.size() > 1 ? "s " : " ") + Listed(option.commands) +
                   ", given after the command, e.g. pellix-config " +
                   shortSynopsis(option.commands.front());
        }
    }
    return {};
}

} // namespace pellix
