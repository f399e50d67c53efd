// pellix-config: start-up. Creates the four windows hidden, in order, and
// runs the event loop with the "INPUT VOLTAGE" dialog as the application's
// main window: the program ends when that dialog closes (its Cancel or close
// box, or the configuration window's close, which closes it).

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>
#include <cstdio>
#include <memory>

#include "core/link/portnames.h"
#include "sim/qt/qtptyups.h"
#include "qt/windows/formset.h"
#include "qt/windows/qtmessageboxes.h"
#include "qt/windows/unitnormalinputvoltage.h"

namespace {

struct Options
{
    pellix::PortNames ports;
    bool demo = false;
};

Options parseOptions(const QApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Reads, edits and writes the configuration of Pellix Sine / Corvane / "
                       "Tessor UPS units over a serial line."));
    parser.addHelpOption();
    parser.addVersionOption();
    QList<QCommandLineOption> comOptions;
    for (int n = 1; n <= 4; ++n) {
        comOptions.append(QCommandLineOption(
            QStringLiteral("com%1").arg(n),
            QStringLiteral("The device \"COM %1\" opens (default: the system's serial port %1).")
                .arg(n),
            QStringLiteral("DEVICE")));
        parser.addOption(comOptions.last());
    }
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Start a simulated UPS on a pseudo-terminal and put it on \"COM 1\" "
                       "(unless --com1 is given), to try the program without a UPS."));
    parser.addOption(demo);
    parser.process(app);

    Options options;
    for (int n = 1; n <= 4; ++n) {
        const QString device = parser.value(comOptions[n - 1]);
        if (!device.isEmpty())
            options.ports.setOverride(n, device.toStdString());
    }
    options.demo = parser.isSet(demo);
    return options;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pellix-config"));
    QApplication::setApplicationVersion(QStringLiteral(PELLIX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("pellix-config"));
    // Only the nominal-voltage dialog's close ends the program; a hidden
    // dialog and a closed limit dialog must not.
    QApplication::setQuitOnLastWindowClosed(false);

    Options options = parseOptions(app);

    std::unique_ptr<pellix::sim::QtPtyUps> demoUps;
    if (options.demo) {
        demoUps = std::make_unique<pellix::sim::QtPtyUps>();
        QString error;
        if (!demoUps->start(&error)) {
            std::fprintf(stderr, "pellix-config: cannot start the simulated UPS: %s\n",
                         qPrintable(error));
            return 1;
        }
        if (!options.ports.hasOverride(1))
            options.ports.setOverride(1, demoUps->devicePath().toStdString());
        QTextStream(stdout) << "Simulated UPS on " << demoUps->devicePath() << Qt::endl;
    }

    int result = 0;
    {
        pellix::FormSet forms(options.ports);
        QObject::connect(pellix::FormNormalInputVoltage, &pellix::TFormNormalInputVoltage::closed,
                         &app, &QCoreApplication::quit, Qt::QueuedConnection);
        pellix::FormNormalInputVoltage->show();
        result = QApplication::exec();
    }
    return result;
}
