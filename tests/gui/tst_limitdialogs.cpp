// SPDX-License-Identifier: GPL-3.0-or-later
// The two "Set..." dialogs as the user meets them: opened modally from the
// main window, captions from the nominal voltage chosen at start-up, OK
// writing the chosen volts into the limit box, Cancel and the close box.

#include <QTimer>
#include <functional>

#include "guifixture.h"
#include "qt/windows/windowlook.h"

using namespace pellix;
using pellix::testing::Program;

namespace {

// The gap between the percent and the volts in a caption. The comparison in captions() is exact,
// so one blank more or less fails every row that names a voltage.
const QString kBlanks27(27, QLatin1Char(' '));

// Right-justifies the percent to 4 characters and the volts to 3, so a caption is 4 + 27 + 3 = 34
// characters long and its last three are the volts. For 95 V those three are " 95", the text the
// OK rows expect in the limit box.
QString caption(const QString &percent, const QString &volts)
{
    return percent.rightJustified(4) + kBlanks27 + volts.rightJustified(3);
}

} // namespace

// Most tests build a Program with start() and work inside the open dialog through withDialog(),
// then check the main window's boxes after it has closed. onItsOwnHandsBackTheChoice() builds a
// single dialog instead and looks at what choose() returns.
class TestLimitDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each data row, so the old Program is gone before start() builds the next;
    // assignment alone would construct the new one first. Where start() was not called the pointer
    // is null and reset() does nothing.
    void cleanup() { m_program.reset(); }

    void captions_data();
    void captions();
    void okWritesTheChosenVolts_data();
    void okWritesTheChosenVolts();
    void cancelAndCloseBox_data();
    void cancelAndCloseBox();
    void onItsOwnHandsBackTheChoice_data();
    void onItsOwnHandsBackTheChoice();

private:
    void start(int voltage);
    // Clicks "Set..." (6 upper, 7 lower) and runs `inside` while the dialog is open.
    void withDialog(int button, const std::function<void(QDialog *)> &inside);
    // Looks the button up by object name, with n counting from 1; findChild gives null if there is
    // no such child.
    static QRadioButton *choice(QDialog *dialog, int n)
    {
        return dialog->findChild<QRadioButton *>(QStringLiteral("RadioButton%1").arg(n));
    }

    std::unique_ptr<Program> m_program;
};

// A voltage of 0 stands for none chosen and passes a null string instead of a name such as "230
// Voltage".
void TestLimitDialogs::start(int voltage)
{
    m_program = std::make_unique<Program>();
    m_program->chooseVoltage(voltage ? QStringLiteral("%1 Voltage").arg(voltage) : QString());
}

// The click does not return until the modal dialog has closed, so the work inside is queued first
// and runs from the dialog's own event loop. The lambda can use locals by reference because they
// outlive that loop.
void TestLimitDialogs::withDialog(int button, const std::function<void(QDialog *)> &inside)
{
    QDialog *dialog = button == 6 ? static_cast<QDialog *>(FormUpperLimit) : FormLowerLimit;
    bool ran = false;
    QTimer::singleShot(0, dialog, [&] {
        QVERIFY(dialog->isVisible());
        // Modal: the main window takes no input while the dialog is open.
        QCOMPARE(QApplication::activeModalWidget(), dialog);
        QVERIFY(!FormCorvaneTessor->isActiveWindow());
        // A failed check above returns from the lambda only, not from the test, so this flag tells
        // the outer function whether `inside` was reached.
        ran = true;
        inside(dialog);
        if (dialog->isVisible()) // a failed check must not leave the test hanging
            dialog->reject();
    });
    Program::click(m_program->button(button));
    QVERIFY(ran);
    QVERIFY(!dialog->isVisible());
}

void TestLimitDialogs::captions_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("voltage");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<bool>("lastEnabled");
    // Halves round up: 230 V plus 15 % is 264.5, shown as 265, and plus 25 % is 287.5, shown as
    // 288.
    QTest::newRow("upper, 230 V") << 6 << 230
                                  << QStringList{caption("15", "265"), caption("20", "276"),
                                                 caption("25", "288"), caption("30", "299")}
                                  << true;
    QTest::newRow("upper, 240 V: 312 V is not offered")
        << 6 << 240
        << QStringList{caption("15", "276"), caption("20", "288"), caption("25", "300"),
                       caption("30", "312")}
        << false;
    QTest::newRow("lower, 240 V") << 7 << 240
                                  << QStringList{caption("15", "204"), caption("20", "192"),
                                                 caption("25", "180"), caption("30", "168")}
                                  << true;
    // At 100 V the upper steps are 10, 15, 20 and 24 %, not the 15 to 30 % of the rows above.
    QTest::newRow("upper, 100 V") << 6 << 100
                                  << QStringList{caption("10", "110"), caption("15", "115"),
                                                 caption("20", "120"), caption("24", "124")}
                                  << true;
    // Without a voltage the buttons still carry their plain names, and the last one stays enabled.
    QTest::newRow("lower, no voltage chosen")
        << 7 << 0 << QStringList{"RadioButton1", "RadioButton2", "RadioButton3", "RadioButton4"}
        << true;
}

void TestLimitDialogs::captions()
{
    QFETCH(int, button);
    QFETCH(int, voltage);
    QFETCH(QStringList, captions);
    QFETCH(bool, lastEnabled);
    start(voltage);
    // Collected while the dialog is open and compared after it has closed, where a failed
    // comparison ends the test itself.
    QStringList shown;
    bool enabled = false;
    withDialog(button, [&](QDialog *dialog) {
        for (int n = 1; n <= 4; ++n)
            shown << choice(dialog, n)->text();
        enabled = choice(dialog, 4)->isEnabled();
        for (int n = 1; n <= 4; ++n)
            QVERIFY(!choice(dialog, n)->isChecked());
    });
    QCOMPARE(shown, captions);
    QCOMPARE(shown.front().size(), captions.front().size());
    QCOMPARE(enabled, lastEnabled);
}

void TestLimitDialogs::okWritesTheChosenVolts_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("voltage");
    QTest::addColumn<int>("chosen"); // 0: nothing chosen
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("written");
    QTest::newRow("upper 230 V, 25 %") << 6 << 230 << 3 << 1 << "288";
    QTest::newRow("lower 100 V, 5 %: leading blank kept") << 7 << 100 << 1 << 2 << " 95";
    QTest::newRow("lower 240 V, 30 %") << 7 << 240 << 4 << 2 << "168";
    QTest::newRow("nothing chosen") << 6 << 230 << 0 << 1 << "Not read";
    // "on1" is the last three characters of "RadioButton1": the text written is cut from the
    // caption, not calculated from a voltage.
    QTest::newRow("no voltage chosen: the caption's tail") << 6 << 0 << 1 << 1 << "on1";
}

void TestLimitDialogs::okWritesTheChosenVolts()
{
    QFETCH(int, button);
    QFETCH(int, voltage);
    QFETCH(int, chosen);
    QFETCH(int, box);
    QFETCH(QString, written);
    start(voltage);
    withDialog(button, [&](QDialog *dialog) {
        if (chosen)
            Program::click(choice(dialog, chosen));
        Program::click(dialog->findChild<QPushButton *>("LMDButton1"));
    });
    QCOMPARE(m_program->editText(box), written);
    // The edit box and the panel model behind it must agree, and the other limit box must stay
    // untouched.
    QCOMPARE(QString::fromStdString(FormCorvaneTessor->panel().maskEdit(box).text), written);
    QCOMPARE(m_program->editText(box == 1 ? 2 : 1), QString("Not read"));
    // OK leaves nothing selected for the next show.
    withDialog(button, [&](QDialog *dialog) {
        // Nothing is pressed in this second opening; withDialog() rejects the dialog afterwards.
        for (int n = 1; n <= 4; ++n)
            QVERIFY(!choice(dialog, n)->isChecked());
    });
}

void TestLimitDialogs::cancelAndCloseBox_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("keptForNextShow");
    QTest::newRow("Cancel") << "Cancel" << false;
    QTest::newRow("close box") << "close" << true;
}

void TestLimitDialogs::cancelAndCloseBox()
{
    QFETCH(QString, how);
    QFETCH(bool, keptForNextShow);
    start(230);
    withDialog(6, [&](QDialog *dialog) {
        // The second choice at 230 V is 20 %, so 276 is what the next OK writes if the choice
        // survives.
        Program::click(choice(dialog, 2));
        if (how == "Cancel")
            Program::click(dialog->findChild<QPushButton *>("LMDButton2"));
        else
            dialog->close();
    });
    QCOMPARE(m_program->editText(1), QString("Not read"));

    // Next show: OK writes whatever is still chosen.
    withDialog(6, [&](QDialog *dialog) {
        QCOMPARE(choice(dialog, 2)->isChecked(), keptForNextShow);
        Program::click(dialog->findChild<QPushButton *>("LMDButton1"));
    });
    // After Cancel nothing is selected any more, so OK leaves "Not read"; after the close box the
    // kept choice is written.
    QCOMPARE(m_program->editText(1), keptForNextShow ? QString("276") : QString("Not read"));
}

void TestLimitDialogs::onItsOwnHandsBackTheChoice_data()
{
    QTest::addColumn<bool>("upper");
    QTest::addColumn<int>("voltage");
    QTest::addColumn<int>("chosen"); // 0: nothing chosen
    QTest::addColumn<QString>("button");
    // Null and not merely empty, because the test tells "nothing handed back" by isNull().
    QTest::addColumn<QString>("handedBack"); // null: nothing
    QTest::newRow("upper 240 V, 25 %, OK") << true << 240 << 3 << "LMDButton1"
                                           << "300";
    QTest::newRow("lower 100 V, 5 %, OK") << false << 100 << 1 << "LMDButton1"
                                          << " 95";
    QTest::newRow("lower 230 V, Cancel") << false << 230 << 2 << "LMDButton2" << QString();
    QTest::newRow("upper 230 V, nothing chosen, OK")
        << true << 230 << 0 << "LMDButton1" << QString();
}

// No other window exists: the dialog offers the choices of the voltage it is
// handed and hands back what OK chose, writing nowhere itself.
void TestLimitDialogs::onItsOwnHandsBackTheChoice()
{
    QFETCH(bool, upper);
    QFETCH(int, voltage);
    QFETCH(int, chosen);
    QFETCH(QString, button);
    QFETCH(QString, handedBack);
    // No Program is built in this test, so the look is prepared here, before the dialog is
    // constructed.
    PrepareWindowLook();
    std::unique_ptr<LimitDialog> dialog;
    if (upper)
        dialog = std::make_unique<TFormUpperLimit>();
    else
        dialog = std::make_unique<TFormLowerLimit>();
    // The voltage is handed over as 8 bits; the highest in the rows, 240, fits below the limit of
    // 255.
    dialog->setNominalVoltage(static_cast<std::uint8_t>(voltage));
    QString shown;
    // Queued before choose(), which returns only once the dialog is closed.
    QTimer::singleShot(0, dialog.get(), [&] {
        if (chosen) {
            // Read while the dialog is open and before the button is pressed, to be compared with
            // the result afterwards.
            shown = choice(dialog.get(), chosen)->text();
            Program::click(choice(dialog.get(), chosen));
        }
        Program::click(dialog->findChild<QPushButton *>(button));
        if (dialog->isVisible()) // a failed check must not leave the test hanging
            dialog->reject();
    });
    const std::optional<std::string> result = dialog->choose();
    QVERIFY(!dialog->isVisible());
    // An empty optional is expected for Cancel and also for OK with nothing chosen.
    QCOMPARE(result.has_value(), !handedBack.isNull());
    if (result) {
        QCOMPARE(QString::fromStdString(*result), handedBack);
        QVERIFY(shown.endsWith(handedBack)); // what the user read
    }
}

QTEST_MAIN(TestLimitDialogs)
#include "tst_limitdialogs.moc"
