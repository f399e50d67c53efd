// SPDX-License-Identifier: GPL-3.0-or-later
// The window library's entry: what follows in main once a window is certain
// to be wanted. It is loaded by the program and holds its own copies of the
// core, the option tables and the checked output (none of its symbols but
// the entry is seen outside), so its state is its own: the stop signals are
// caught again here, into this copy's pipe, and the output is checked by
// this copy's FinishOutput.
//
// Creates the four windows hidden, in order, and runs the event loop with
// the "INPUT VOLTAGE" dialog as the application's main window: the program
// ends when that dialog closes (its Cancel or close box, or the
// configuration window's close, which closes it).

#include <QApplication>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/link/portnames.h"
#include "qt/app/options.h"
#include "qt/app/startexit.h"
#include "qt/app/windowentry.h"
#include "qt/frontend/output.h"
#include "qt/frontend/stopsignals.h"
#include "qt/serial/networkportadapter.h"
#include "qt/windows/formset.h"
#include "qt/windows/unitcorvanetessor.h"
#include "qt/windows/unitnormalinputvoltage.h"
#include "sim/qt/qtptyups.h"
#include "system/portscan.h"

extern "C" int pellix_run_window(int argc, char **argv)
{
    using namespace pellix;

    // This copy's handlers replace the program's: a signal from now on ends
    // the program with its notice, or reaches the windows through this
    // copy's pipe once they hold a port.
    CatchStopSignals();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pellix-config"));
    QApplication::setApplicationVersion(QStringLiteral(PELLIX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("pellix-config"));
    // Only the nominal-voltage dialog's close ends the program; a hidden
    // dialog and a closed limit dialog must not.
    QApplication::setQuitOnLastWindowClosed(false);

    // QApplication has taken out the options it knows (and shortened argv):
    // whatever else is left must be the program's own.
    std::string error;
    std::optional<ProgramOptions> options = ParseProgramOptions(
        std::vector<std::string>(argv + 1, argv + argc), UnknownArguments::Refuse, &error);
    if (!options)
        return RefuseStart(error);

    std::unique_ptr<sim::QtPtyUps> demoUps;
    if (options->demo) {
        demoUps = std::make_unique<sim::QtPtyUps>();
        QString why;
        if (!demoUps->start(&why))
            return FailStart("cannot start the simulated UPS: " + why.toStdString());
        // As if given with --com1: the devices found fill COM 2..4.
        if (options->devices[0].empty())
            options->devices[0] = demoUps->devicePath().toStdString();
        WriteOut(stdout, "Simulated UPS on " + demoUps->devicePath().toStdString() + "\n");
    }
    const std::optional<PortNames> ports = PortNamesFor(*options, &error);
    if (!ports)
        return RefuseStart(error);
    if (!options->tlsCa.empty() && !UseTlsCaFile(options->tlsCa, &error))
        return RefuseStart(error);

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
