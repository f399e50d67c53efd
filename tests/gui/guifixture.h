// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every window test needs: the four windows created as the program
// creates them, a simulated UPS on a pseudo-terminal behind "COM 1", devices
// that do not exist behind "COM 2".."COM 4" (so no test can reach a real
// serial port), and message boxes that record instead of blocking.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/link/portnames.h"
#include "fakes.h"
#include "qt/windows/formset.h"
#include "qt/windows/unitcorvanetessor.h"
#include "qt/windows/unitlowerlimit.h"
#include "qt/windows/unitnormalinputvoltage.h"
#include "qt/windows/unitupperlimit.h"
#include "sim/qt/qtptyups.h"

namespace pellix::testing {

struct Program
{
    sim::QtPtyUps ups;
    RecordingBoxes boxes;
    std::unique_ptr<FormSet> forms;

    // `com1`, when given, says what "COM 1" opens, from the simulator's
    // device (a network port bridged to it, say); else it is that device.
    explicit Program(const std::function<std::string(const QString &)> &com1 = {})
    {
        // What the status line shows while a box is open.
        boxes.statusLine = [] {
            const auto *label = FormCorvaneTessor
                                    ? FormCorvaneTessor->findChild<QLabel *>("StatusPanel1")
                                    : nullptr;
            return label ? label->text().toStdString() : std::string();
        };
        QString error;
        if (!ups.start(&error))
            qFatal("no pseudo-terminal for the simulated UPS: %s", qPrintable(error));
        PortNames ports;
        ports.setOverride(1, com1 ? com1(ups.devicePath()) : ups.devicePath().toStdString());
        for (int n = 2; n <= 4; ++n)
            ports.setOverride(n, "/nonexistent/pellix-test-com" + std::to_string(n));
        forms = std::make_unique<FormSet>(ports, &boxes);
        FormNormalInputVoltage->show();
    }

    template <typename T = QWidget> static T *mainChild(const char *name)
    {
        auto *child = FormCorvaneTessor->findChild<T *>(QString::fromLatin1(name));
        if (!child)
            qFatal("the main window has no %s", name);
        return child;
    }

    // A radio button takes clicks on its circle and caption only, and how far
    // the caption reaches depends on the font: it is clicked on its circle.
    static void click(QAbstractButton *button)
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

    // Chooses the voltage ("230 Voltage" ...) or none, and presses OK. With
    // none, OK asks whether to go on without one: the answer is Yes, and the
    // question is not left among the boxes the test looks at.
    void chooseVoltage(const QString &entry)
    {
        for (auto *radio : FormNormalInputVoltage->findChildren<QRadioButton *>())
            if (radio->text() == entry)
                click(radio);
        const bool answer = boxes.confirmAnswer;
        const std::size_t before = boxes.shown.size();
        boxes.confirmAnswer = true;
        click(FormNormalInputVoltage->findChild<QPushButton *>("LMDButton1"));
        boxes.confirmAnswer = answer;
        if (entry.isEmpty() && boxes.shown.size() == before + 1 &&
            boxes.shown.back().kind == "confirm")
            boxes.shown.pop_back();
    }

    QString statusText() const { return mainChild<QLabel>("StatusPanel1")->text(); }
    QString editText(int n) const
    {
        return mainChild<QLineEdit>(("MaskEdit" + std::to_string(n)).c_str())->text();
    }
    QComboBox *combo(int n) const
    {
        return mainChild<QComboBox>(("ComboBox" + std::to_string(n)).c_str());
    }
    QPushButton *button(int n) const
    {
        return mainChild<QPushButton>(("LMDButton" + std::to_string(n)).c_str());
    }
    QRadioButton *port(int n) const
    {
        return mainChild<QRadioButton>(("RadioGroup1Item" + std::to_string(n - 1)).c_str());
    }
};

// Runs `show`, which opens one of the program's real message boxes and
// returns when it closes; `look` sees the box once it is on the screen, then
// the box is closed. False when no box came up.
inline bool whileBoxShown(const std::function<void()> &show,
                          const std::function<void(QMessageBox &)> &look)
{
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = true;
        if (QTest::qWaitForWindowExposed(box))
            look(*box);
        box->done(QMessageBox::No);
    });
    show();
    return seen;
}

} // namespace pellix::testing
