// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/app/commandmistake.h"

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

} // namespace

std::string CommandMistake(const std::vector<std::string> &args)
{
    if (args.empty())
        return {};
    // A word where a command goes is a misspelled command; a device would
    // be a path.
    const std::string &first = args.front();
    if (!IsOptionArgument(first) && first.find('/') == std::string::npos && !first.empty()) {
        const std::string nearest = Nearest(first, NamesOf(Commands()));
        if (!nearest.empty())
            return "unknown command " + Quoted(first) + "; did you mean " + nearest +
                   "? (pellix-config " + shortSynopsis(nearest) + ")";
        return "unknown command " + Quoted(first) + "; the commands are " +
               Listed(NamesOf(Commands())) +
               " (a device is given with the port's option, e.g. --com1 " + ShownArgument(first) +
               ")";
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
