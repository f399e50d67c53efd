// SPDX-License-Identifier: GPL-3.0-or-later
// pellix-config: start-up. A first argument that names a subcommand (read,
// save, apply, defaults, ports) runs the command-line mode, which creates no
// window. Otherwise reads the command line and answers --help, --version,
// --list-ports and a missing display here; only a start of the window loads
// the window library (windowmain.cpp). The program links Qt Core and Network
// alone, so a command or an answer never pays for mapping the window's
// libraries.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/link/portnames.h"
#include "qt/app/commandmistake.h"
#include "qt/app/options.h"
#include "qt/app/startexit.h"
#include "qt/app/windowlibrary.h"
#include "qt/cli/subcommands.h"
#include "qt/frontend/cmdline.h"
#include "qt/frontend/devicepath.h"
#include "qt/frontend/output.h"
#include "qt/frontend/stopsignals.h"

namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

} // namespace

int main(int argc, char *argv[])
{
    using namespace pellix;

    // Before anything is opened: a signal from now on ends the program with
    // its notice, or lets whatever holds a port finish in order. A closed
    // pipe and the file size limit are output errors like a full disk,
    // reported and turned into the exit status, not a silent death.
    CatchStopSignals();

    // First without Qt: the QApplication aborts where there is no display,
    // and --help, --version and a mistake must be answered anywhere.
    const std::vector<std::string> given(argv + 1, argv + argc);
    // The command-line mode needs no display at all.
    if (!given.empty() && IsSubcommand(given.front()))
        return RunSubcommand(given);
    // A misspelled command, or a command's option without the command, is
    // no start of the window: say so even where no display is.
    if (const std::string mistake = CommandMistake(given); !mistake.empty())
        return RefuseStart(mistake);
    std::string error;
    const std::optional<ProgramOptions> early =
        ParseProgramOptions(given, UnknownArguments::LetThrough, &error);
    if (!early)
        return RefuseStart(error);
    if (early->help || early->helpAll) {
        std::string usage = ProgramUsage() + "\n" + SubcommandsUsage();
        if (early->helpAll)
            usage += "\n" + QtOptionsUsage() + EveryCommandsUsage();
        WriteOut(stdout, usage);
        return FinishOutput(0);
    }
    if (early->version) {
        WriteOut(stdout, std::string("pellix-config ") + PELLIX_VERSION + "\n");
        return FinishOutput(0);
    }
    // What COM 1..4 stand for, from the options and the port scan (which
    // opens nothing). --list-ports shows it without a display; --demo's
    // simulated UPS does not exist yet and is left out of the list.
    const std::optional<PortNames> earlyPorts = PortNamesFor(*early, &error);
    if (!earlyPorts)
        return RefuseStart(error);
    if (early->listPorts) {
        WriteOut(stdout, PortListing(*earlyPorts));
        return FinishOutput(0);
    }
    if (const std::string missing = MissingDisplay(given, environment); !missing.empty())
        return FailStart(missing);

    // A window is certain to be wanted: only now are Qt Gui, Qt Widgets and
    // what they bring mapped, from the window library.
    return RunWindowLibrary(argc, argv);
}
