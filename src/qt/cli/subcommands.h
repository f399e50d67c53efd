// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The command-line mode of pellix-config: the subcommands read, save,
// apply, defaults, fields and ports. They run on a QCoreApplication (no window, no
// display needed) with the same link host, panel model and exchange table
// as the window, so what they read, change and send is what the window
// would for the same acts.

#include <string>
#include <string_view>
#include <vector>

namespace pellix {

// Whether the first argument names a subcommand.
bool IsSubcommand(std::string_view arg);

// Runs the subcommand `args[0]` with the arguments after it. Creates its
// own QCoreApplication; none may exist yet. Returns the exit status:
// 0 done (changed or not); 1 failed, the reason on standard error; with
// --detailed-exitcodes, 2 done and changed (or would change with --dry-run);
// 64 (EX_USAGE) a mistake on the command line, with the command's right form.
int RunSubcommand(const std::vector<std::string> &args);

// The part of --help that names the subcommands.
std::string SubcommandsUsage();

// Every subcommand's --help, for the program's --help-all.
std::string EveryCommandsUsage();

} // namespace pellix
