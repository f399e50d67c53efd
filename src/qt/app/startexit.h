// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How a start of the window ends early, the same in the program and in the
// window library: each writes through its own copy of the checked output.

#include <string>

#include "qt/frontend/cmdline.h"
#include "qt/frontend/output.h"

namespace pellix {

// A mistake on the command line: the usage exit status, with a pointer to
// the help.
inline int RefuseStart(const std::string &why)
{
    WriteOut(stderr, "pellix-config: " + why + " (see pellix-config --help)\n");
    return FinishOutput(kUsageExit);
}

// A failure that is no mistake on the command line.
inline int FailStart(const std::string &why)
{
    WriteOut(stderr, "pellix-config: " + why + "\n");
    return FinishOutput(1);
}

} // namespace pellix
