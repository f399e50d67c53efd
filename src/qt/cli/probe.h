// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The probe command: which of the ports given (devices or network
// addresses), or of every serial device the machine has, has a unit of the
// series behind it, and which. Each port is sent the identification query
// "V?" CR LF and nothing else; the ports are opened and asked together in
// one event loop, each given three ticks of 200 ms to answer.

#include "qt/cli/commandtable.h"

namespace pellix::cli {

// Runs `probe`: prints one report per port, as text or JSON, and returns
// the exit status: 0 when every port was asked (whatever it answered) or
// left alone on purpose (the system console, a device another program
// holds); 1 when a port could not be asked (it did not open, went away, or
// refused the query); 64 for a malformed address, as read refuses it.
int RunProbe(const CliOptions &options);

} // namespace pellix::cli
