// SPDX-License-Identifier: GPL-3.0-or-later
// Takes the screenshots kept in docs/screenshots: the voltage dialog, the
// main window after a read from the simulated UPS, the tooltip that names the
// device behind "COM 1", both limit dialogs for a 230 V unit, the question
// Save Config asks about out-of-range values, and the error box of a port
// another program holds. Run under a real display (for
// example Xvfb) so the fonts are the ones a desktop uses:
//   xvfb-run -s "-screen 0 1024x768x24" gui-screenshots docs/screenshots
// and on a scaled screen for docs/screenshots/2x and 1.5x:
//   QT_SCALE_FACTOR=2 xvfb-run -s "-screen 0 2048x1536x24" gui-screenshots docs/screenshots/2x

#include <QDir>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <cstdio>

#include "core/panel/savecheck.h"
#include "guifixture.h"

using namespace pellix;
using pellix::testing::Program;

namespace {

bool save(QWidget *window, const QDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The question Save Config asks about out-of-range values, as the real box
// shows it: an upper limit below the nominal 230 V and a too long shutdown delay.
bool grabSaveCheck(const QDir &dir)
{
    PanelModel panel = FormCorvaneTessor->panel();
    panel.maskEdit(1).text = "190";
    panel.maskEdit(3).text = "900";
    bool saved = false;
    QTimer::singleShot(300, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            saved = save(box, dir, "save-check.png");
            box->close();
        }
    });
    QtMessageBoxes().confirm(OutOfRangeQuestion(OutOfRangeValues(panel, 230)));
    return saved;
}

// The box Connect shows when another program holds the port: a message of a
// few words over details of two sentences.
bool grabErrorBox(const QDir &dir)
{
    bool saved = false;
    QTimer::singleShot(300, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            saved = save(box, dir, "error-box.png");
            box->close();
        }
    });
    QtMessageBoxes().showError("Cannot initialize COM port",
                               "/dev/ttyUSB0 is in use by another program (PID 4711).\nClose it (a "
                               "terminal program or a UPS monitoring service) and press Connect "
                               "again.");
    return saved;
}

bool grabDialog(QDialog *dialog, QPushButton *opener, const QDir &dir, const QString &name)
{
    bool saved = false;
    QTimer::singleShot(200, dialog, [&] {
        Program::click(dialog->findChild<QRadioButton *>("RadioButton3"));
        saved = save(dialog, dir, name);
        Program::click(dialog->findChild<QPushButton *>("LMDButton2"));
    });
    Program::click(opener);
    return saved;
}

// A tooltip is a window of its own: the screen around the port group is
// taken, with the tooltip where the pointer would have brought it up.
bool grabPortTooltip(QRadioButton *port, const QDir &dir, const QString &name)
{
    QWidget *group = port->parentWidget();
    QToolTip::showText(port->mapToGlobal(port->rect().bottomLeft() + QPoint(8, 4)), port->toolTip(),
                       port);
    QTest::qWait(400);
    const QRect area = QRect(group->mapToGlobal(QPoint(0, 0)), group->size())
                           .adjusted(-8, -8, 200, 48)
                           .intersected(port->screen()->geometry());
    const QPixmap shot =
        port->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    QToolTip::hideText();
    const QString path = dir.filePath(name);
    if (!shot.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    Program program;
    if (!QTest::qWaitForWindowExposed(FormNormalInputVoltage))
        return 1;
    for (auto *radio : FormNormalInputVoltage->findChildren<QRadioButton *>())
        if (radio->text() == "230 Voltage")
            Program::click(radio);
    QTest::qWait(100);
    bool ok = save(FormNormalInputVoltage, dir, "input-voltage.png");

    program.chooseVoltage("230 Voltage");
    Program::click(program.port(1));
    Program::click(program.button(1));
    if (!QTest::qWaitFor([&] { return program.statusText() == " Reading data from UPS completed"; },
                         5000)) {
        std::fprintf(stderr, "the read did not complete: %s\n", qPrintable(program.statusText()));
        return 1;
    }
    QTest::qWait(100);
    ok = save(FormCorvaneTessor, dir, "main-window.png") && ok;
    ok = grabPortTooltip(program.port(1), dir, "port-tooltip.png") && ok;
    ok = grabDialog(FormUpperLimit, program.button(6), dir, "upper-limit.png") && ok;
    ok = grabDialog(FormLowerLimit, program.button(7), dir, "lower-limit.png") && ok;
    ok = grabSaveCheck(dir) && ok;
    ok = grabErrorBox(dir) && ok;
    FormCorvaneTessor->close();
    return ok ? 0 : 1;
}
