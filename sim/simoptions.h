// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/simulatedups.h"
#include "sim/upsline.h"

namespace pellix::sim {

// The command line of pellix-ups-sim.
struct SimOptions
{
    std::string device; // empty: a new pseudo-terminal
    ReplyFaults reply;
    LineFaults line;
    // --register NAME=VALUE: what the unit holds in place of the canned value.
    std::map<std::string, std::string, std::less<>> registers;
    std::optional<std::string> identification; // the reply to "V?" instead of the canned one
    bool dumpOnExit = false;
    bool showLine = false; // print the line settings the port was given
    bool help = false;
};

// Parses the arguments after the program name. On a mistake returns nullopt
// and says why in `error`.
std::optional<SimOptions> ParseSimOptions(const std::vector<std::string> &args,
                                          std::string *error = nullptr);
std::string SimUsage();

// The register set as the simulator prints it:
//
//   # registers
//   V? PELLIX SIl 2000VA 230V
//   F% 6
//   R28 1A00
//   ...
//   # end
std::string DumpRegisters(const RegisterSet &registers);

// A byte string as a person reads it: printable ASCII as is, CR, LF and TAB
// as \r, \n, \t, everything else as \xHH ("R5\r\n").
std::string EscapeBytes(std::string_view bytes);

} // namespace pellix::sim
