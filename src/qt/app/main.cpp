// SPDX-License-Identifier: GPL-3.0-or-later
// pellix-config: start-up. A first argument that names a subcommand (read,
// save, apply, defaults, ports) runs the command-line mode, which creates no
// window. Otherwise reads the command line, then creates the four
// windows hidden, in order, and runs the event loop with the "INPUT VOLTAGE"
// dialog as the application's main window: the program ends when that dialog
// closes (its Cancel or close box, or the configuration window's close, which
// closes it).

#include <QApplication>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/link/portnames.h"
#include "qt/app/commandmistake.h"
#include "qt/app/options.h"
#include "qt/cli/subcommands.h"
#include "qt/frontend/cmdline.h"
#include "qt/frontend/devicepath.h"
#include "qt/frontend/output.h"
#include "qt/frontend/stopsignals.h"
#include "qt/serial/networkportadapter.h"
#include "qt/windows/formset.h"
#include "qt/windows/qtmessageboxes.h"
#include "qt/windows/unitcorvanetessor.h"
#include "qt/windows/unitnormalinputvoltage.h"
#include "sim/qt/qtptyups.h"
#include "system/portscan.h"

namespace {

int refuse(const std::string &why)
{
    pellix::WriteOut(stderr, "pellix-config: " + why + " (see pellix-config --help)\n");
    return pellix::FinishOutput(pellix::kUsageExit);
}

// A failure that is no mistake on the command line.
int fail(const std::string &why)
{
    pellix::WriteOut(stderr, "pellix-config: " + why + "\n");
    return pellix::FinishOutput(1);
}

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
        return refuse(mistake);
    std::string error;
    const std::optional<ProgramOptions> early =
        ParseProgramOptions(given, UnknownArguments::LetThrough, &error);
    if (!early)
        return refuse(error);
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
        return refuse(error);
    if (early->listPorts) {
        WriteOut(stdout, PortListing(*earlyPorts));
        return FinishOutput(0);
    }
    if (const std::string missing = MissingDisplay(given, environment); !missing.empty())
        return fail(missing);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pellix-config"));
    QApplication::setApplicationVersion(QStringLiteral(PELLIX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("pellix-config"));
    // Only the nominal-voltage dialog's close ends the program; a hidden
    // dialog and a closed limit dialog must not.
    QApplication::setQuitOnLastWindowClosed(false);

    // QApplication has taken out the options it knows (and shortened argv):
    // whatever else is left must be the program's own.
    std::optional<ProgramOptions> options = ParseProgramOptions(
        std::vector<std::string>(argv + 1, argv + argc), UnknownArguments::Refuse, &error);
    if (!options)
        return refuse(error);

    std::unique_ptr<sim::QtPtyUps> demoUps;
    if (options->demo) {
        demoUps = std::make_unique<sim::QtPtyUps>();
        QString why;
        if (!demoUps->start(&why))
            return fail("cannot start the simulated UPS: " + why.toStdString());
        // As if given with --com1: the devices found fill COM 2..4.
        if (options->devices[0].empty())
            options->devices[0] = demoUps->devicePath().toStdString();
        WriteOut(stdout, "Simulated UPS on " + demoUps->devicePath().toStdString() + "\n");
    }
    const std::optional<PortNames> ports = PortNamesFor(*options, &error);
    if (!ports)
        return refuse(error);
    if (!options->tlsCa.empty() && !UseTlsCaFile(options->tlsCa, &error))
        return refuse(error);

    int result = 0;
    int stoppedBy = 0; // the signal that closed the window
    {
        FormSet forms(*ports);
        // Adapters come and go while the program runs: the port map is
        // found again whenever the user picks a COM choice or connects.
        FormCorvaneTessor->setPortRescan(
            [](const PortNames &names) { return RescanPortNames(names); });
        QObject::connect(FormNormalInputVoltage, &TFormNormalInputVoltage::closed, &app,
                         &QCoreApplication::quit, Qt::QueuedConnection);
        // From here on a port may be open and locked: a signal closes the
        // window as DisConnect would, and the program ends with the status
        // the shell expects.
        forms.closeOnStopSignals();
        FormNormalInputVoltage->show();
        result = QApplication::exec();
        stoppedBy = forms.stopSignal();
    }
    // The windows and their port are gone: the lock with them.
    if (const int late = TakeStopSignal(); !stoppedBy)
        stoppedBy = late;
    if (stoppedBy) {
        WriteOut(stderr, std::string("pellix-config: ") + StopSignalName(stoppedBy) +
                             " received: the window was closed\n");
        return FinishOutput(128 + stoppedBy);
    }
    return FinishOutput(result);
}
