// SPDX-License-Identifier: GPL-3.0-or-later
// pellix-config left alone: how often it wakes up and how much CPU it uses
// while the user does nothing, in the three places a user leaves it: the
// "INPUT VOLTAGE" dialog, the configuration window before Connect, and the
// configuration window connected after a read (port open, timer stopped).
// The windows are the program's own (the same window set the program
// creates), the UPS the in-process simulator of --demo, and every step is
// a mouse click as the user makes it, so the keyboard focus lands where it
// would.
//
//   perf-idle [--seconds S] [--check]
//
// With --check the program fails when anything woke the user-interface
// thread (or any other thread) while it was left alone.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fakes.h"
#include "probe.h"
#include "qt/windows/formset.h"
#include "qt/windows/unitcorvanetessor.h"
#include "qt/windows/unitnormalinputvoltage.h"
#include "sim/qt/qtptyups.h"

using namespace pellix;
using namespace std::chrono_literals;

namespace {

// A radio button takes clicks on its circle.
void click(QAbstractButton *button)
{
    QPoint at = button->rect().center();
    if (qobject_cast<QRadioButton *>(button)) {
        QStyleOptionButton option;
        option.initFrom(button);
        at = button->style()
                 ->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button)
                 .center();
    }
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
}

template <typename T> T *child(QWidget *window, const char *name)
{
    auto *found = window->findChild<T *>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "perf-idle: no %s\n", name);
        std::exit(1);
    }
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int seconds = 60;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--check") == 0)
            check = true;
    }
    const std::chrono::milliseconds span = std::chrono::seconds(seconds);
    // Whatever a window does once, just after it appears, is not idling.
    constexpr auto kSettle = 500ms;

    sim::QtPtyUps ups;
    QString error;
    if (!ups.start(&error)) {
        std::fprintf(stderr, "perf-idle: no pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }
    PortNames ports;
    ports.setOverride(1, ups.devicePath().toStdString());
    for (int n = 2; n <= 4; ++n)
        ports.setOverride(n, "/nonexistent/pellix-perf-com" + std::to_string(n));
    testing::RecordingBoxes boxes;
    auto forms = std::make_unique<FormSet>(ports, &boxes);

    std::printf("Idle for %d s in each place (%s):\n", seconds,
                qPrintable(QGuiApplication::platformName()));
    bool quiet = true;
    const auto measure = [&](const char *what) {
        perf::runUntil([] { return false; }, kSettle);
        const perf::Activity a = perf::idleFor(span);
        perf::printActivity(what, a);
        if (a.wakeups > 0 || a.switches > 0)
            quiet = false;
    };

    FormNormalInputVoltage->show();
    FormNormalInputVoltage->activateWindow();
    if (!QTest::qWaitForWindowActive(FormNormalInputVoltage))
        std::fprintf(stderr, "perf-idle: the dialog did not become active\n");
    measure("\"INPUT VOLTAGE\" dialog");

    for (auto *radio : FormNormalInputVoltage->findChildren<QRadioButton *>())
        if (radio->text() == QStringLiteral("230 Voltage"))
            click(radio);
    click(child<QPushButton>(FormNormalInputVoltage, "LMDButton1"));
    // Without a window manager (Xvfb) nothing else makes it the active one.
    FormCorvaneTessor->activateWindow();
    if (!QTest::qWaitForWindowActive(FormCorvaneTessor))
        std::fprintf(stderr, "perf-idle: the main window did not become active\n");
    measure("main window, not connected");

    click(child<QRadioButton>(FormCorvaneTessor, "RadioGroup1Item0"));
    click(child<QPushButton>(FormCorvaneTessor, "LMDButton1"));
    auto *status = child<QLabel>(FormCorvaneTessor, "StatusPanel1");
    if (!perf::runUntil(
            [&] { return status->text() == QStringLiteral(" Reading data from UPS completed"); },
            10s)) {
        std::fprintf(stderr, "perf-idle: the read did not complete (status \"%s\")\n",
                     qPrintable(status->text()));
        return 1;
    }
    measure("main window, connected after a read");

    if (!boxes.shown.empty()) {
        std::fprintf(stderr, "perf-idle: a box came up: %s\n", boxes.shown.front().text.c_str());
        return 1;
    }
    if (check && !quiet) {
        std::printf("FAILED: the program woke up while left alone\n");
        return 1;
    }
    return 0;
}
