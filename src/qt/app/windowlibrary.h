// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace pellix {

// Where the window library is looked for, given the program's own file (its
// real path, links resolved): beside it, as in the build tree, and else at
// the installed place, `fromBinDir` relative to the program's folder. Never
// from the environment or the current folder: outside input does not choose
// what code the program runs.
std::string WindowLibraryPath(const std::string &programFile, const std::string &fromBinDir);

// Loads the window library and runs the window in it, to the program's exit
// status. A library that is missing or will not load is said on standard
// error, with its path and the loader's reason, and ends the program with 1.
int RunWindowLibrary(int argc, char **argv);

} // namespace pellix
