// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one symbol the window library shows the program. The program loads
// the library only once a window is certain to be wanted (no subcommand, no
// --help, --version or --list-ports, a display there), so a command never
// maps Qt Gui, Qt Widgets and what they bring (X11, fonts, GL) and starts as
// fast as a Qt Core program.

// The library's file name, and the symbol looked up in it.
#define PELLIX_WINDOW_LIBRARY_FILE "pellix-config-window.so"
#define PELLIX_WINDOW_ENTRY "pellix_run_window"

extern "C" {
// Runs the window from the same arguments main got, to the program's exit
// status: creates the QApplication, reads the options Qt left, starts
// --demo's simulated UPS, shows the windows and runs the event loop. Every
// message is written, and the output checked, before it returns.
using PellixRunWindow = int (*)(int argc, char **argv);
__attribute__((visibility("default"))) int pellix_run_window(int argc, char **argv);
}
