// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and shutdown as the user sees them, and one whole session against
// the simulated UPS on a pseudo-terminal: connect, read, change the limits
// through the "Set..." dialogs, load the factory defaults, save.

#include <QSignalSpy>
#include <QTimer>

#include "core/codec/unithextools.h"
#include "guifixture.h"

using namespace pellix;
using pellix::testing::Program;

// Drives the real windows by clicks and keys and compares what they show with what the simulated
// UPS received. Each test begins at the voltage dialog with a Program of its own; chooseVoltage
// then leads to the main window, where port, Connect and the other buttons come into use. The
// windows are reached through global pointers, so a test may touch them only while its Program
// lives. The end of the program is observed as the voltage dialog's closed signal, even when it is
// the main window that closes.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this pair around every data row as well as every plain test, so no row sees the
    // windows or the command log of the one before.
    void init() { m_program = std::make_unique<Program>(); }
    void cleanup() { m_program.reset(); }

    void onlyTheVoltageDialogShowsAtStart();
    void okStoresTheVoltageAndShowsTheMainWindow_data();
    void okStoresTheVoltageAndShowsTheMainWindow();
    void dialogCloseEndsTheProgram_data();
    void dialogCloseEndsTheProgram();
    void mainWindowCloseEndsTheProgram_data();
    void mainWindowCloseEndsTheProgram();
    void wholeSessionAgainstTheSimulatedUps();

private:
    std::unique_ptr<Program> m_program;
};

void TestStartup::onlyTheVoltageDialogShowsAtStart()
{
    QVERIFY(QTest::qWaitForWindowExposed(FormNormalInputVoltage));
    // Collecting the titles of all visible top-level windows makes the comparison fail for an
    // extra window as well as for a missing one.
    const auto visible = [] {
        QStringList titles;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible())
                titles << window->windowTitle();
        return titles;
    };
    QCOMPARE(visible(), QStringList{"INPUT VOLTAGE"});
    for (auto *radio : FormNormalInputVoltage->findChildren<QRadioButton *>())
        QVERIFY2(!radio->isChecked(), qPrintable(radio->text()));
    QCOMPARE(FormNormalInputVoltage->NominalVoltage, 0);
    // Every window exists, initialised, before the user sees anything.
    QVERIFY(FormCorvaneTessor && FormUpperLimit && FormLowerLimit);
    QVERIFY(HexTool != nullptr);
    QCOMPARE(FormUpperLimit->windowTitle(), QString("Upper Limit of Input Voltage"));
    QCOMPARE(FormLowerLimit->windowTitle(), QString("Lower Limit of Input Voltage"));
}

void TestStartup::okStoresTheVoltageAndShowsTheMainWindow_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("voltage");
    // Pressing OK without a choice is accepted: the voltage stays at 0, the value the dialog
    // starts with, and the main window still appears.
    QTest::newRow("nothing chosen") << QString() << 0;
    QTest::newRow("100") << "100 Voltage" << 100;
    QTest::newRow("110") << "110 Voltage" << 110;
    QTest::newRow("220") << "220 Voltage" << 220;
    QTest::newRow("230") << "230 Voltage" << 230;
    QTest::newRow("240") << "240 Voltage" << 240;
}

void TestStartup::okStoresTheVoltageAndShowsTheMainWindow()
{
    QFETCH(QString, entry);
    QFETCH(int, voltage);
    // A spy counts only what is emitted after it is made, so it has to exist before the dialog is
    // left.
    QSignalSpy ended(FormNormalInputVoltage, &TFormNormalInputVoltage::closed);

    m_program->chooseVoltage(entry);

    QCOMPARE(int(FormNormalInputVoltage->NominalVoltage), voltage);
    QVERIFY(FormCorvaneTessor->isVisible());
    QVERIFY(!FormNormalInputVoltage->isVisible());
    // The dialog is hidden now, but hiding it on OK must not count as ending the program.
    QCOMPARE(ended.count(), 0);
    QCOMPARE(FormCorvaneTessor->windowTitle(),
             QString("Pellix Sine / Corvane / Tessor Characteristics v1.07"));
    QCOMPARE(m_program->editText(1), QString("Not read"));
    QCOMPARE(m_program->combo(14)->currentText(), QString("Not read"));
    QCOMPARE(Program::mainChild<QLabel>("StatusPanel0")->text(), QString("Status"));
    QCOMPARE(m_program->statusText(), QString());
    // Disabled until a read has told what the unit offers; wholeSessionAgainstTheSimulatedUps
    // finds the same box enabled afterwards.
    QVERIFY(!m_program->combo(9)->isEnabled());
    QVERIFY(!Program::mainChild<QLineEdit>("MaskEdit4")->isEnabled());
}

void TestStartup::dialogCloseEndsTheProgram_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "Cancel";
    QTest::newRow("close box") << "close";
    QTest::newRow("Escape") << "Escape";
}

void TestStartup::dialogCloseEndsTheProgram()
{
    QFETCH(QString, how);
    QSignalSpy ended(FormNormalInputVoltage, &TFormNormalInputVoltage::closed);
    QVERIFY(QTest::qWaitForWindowExposed(FormNormalInputVoltage));

    if (how == "Cancel")
        Program::click(FormNormalInputVoltage->findChild<QPushButton *>("LMDButton2"));
    else if (how == "close")
        FormNormalInputVoltage->close();
    else
        QTest::keyClick(FormNormalInputVoltage, Qt::Key_Escape);

    // Exactly one: a way out that signalled twice would fail here just as one that did not signal.
    QCOMPARE(ended.count(), 1);
    QVERIFY(!FormNormalInputVoltage->isVisible());
    QVERIFY(!FormCorvaneTessor->isVisible());
}

void TestStartup::mainWindowCloseEndsTheProgram_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("whileReading");
    QTest::newRow("DisConnect") << "DisConnect" << false;
    QTest::newRow("close box") << "close" << false;
    QTest::newRow("close box while reading") << "close" << true;
}

void TestStartup::mainWindowCloseEndsTheProgram()
{
    QFETCH(QString, how);
    QFETCH(bool, whileReading);
    QSignalSpy ended(FormNormalInputVoltage, &TFormNormalInputVoltage::closed);
    m_program->chooseVoltage("230 Voltage");

    if (whileReading) {
        Program::click(m_program->port(1));
        Program::click(m_program->button(1));
        // Waits until the simulator has received a first command, so that the close below falls
        // into a running read and not before it.
        QTRY_VERIFY(!m_program->ups.ups().commands().empty());
        QVERIFY(!m_program->button(2)->isEnabled()); // a read runs: only the close box is left
    }
    if (how == "DisConnect")
        Program::click(m_program->button(2));
    else
        FormCorvaneTessor->close();

    QCOMPARE(ended.count(), 1);
    QVERIFY(!FormCorvaneTessor->isVisible());
    // It was set at start-up, so this shows that closing the window releases it, without waiting
    // for cleanup.
    QVERIFY(HexTool == nullptr);
    // Nothing more leaves on the line once the window is gone.
    const auto sent = m_program->ups.ups().commands().size();
    // Waits 700 ms with the event loop running, time for a query still queued to go out and raise
    // the count.
    QTest::qWait(3 * 200 + 100);
    QCOMPARE(m_program->ups.ups().commands().size(), sent);
    QVERIFY(m_program->boxes.shown.empty());
}

void TestStartup::wholeSessionAgainstTheSimulatedUps()
{
    Program &program = *m_program;
    program.chooseVoltage("230 Voltage");

    Program::click(program.port(1));
    Program::click(program.button(1));
    QVERIFY(!program.button(1)->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(program.statusText(), QString(" Reading data from UPS completed"),
                              5000);
    QCOMPARE(program.editText(1), QString("288"));
    QCOMPARE(program.editText(2), QString("173"));
    QCOMPARE(program.editText(3), QString("120"));
    QCOMPARE(program.combo(1)->currentText(), QString("3"));
    QVERIFY(program.button(4)->isEnabled());
    QVERIFY(program.combo(9)->isEnabled()); // the canned unit has outlet management

    // Factory defaults first (they set both limits), then the two "Set..." dialogs.
    Program::click(program.button(5));
    QCOMPARE(program.editText(1), QString("288"));
    // The read gave 120 here, so the 2 proves that the defaults were loaded; the upper limit is
    // 288 both before and after and could not show it.
    QCOMPARE(program.editText(3), QString("2"));
    QCOMPARE(program.combo(2)->currentText(), QString("Disable"));
    QCOMPARE(program.combo(5)->currentText(), QString("No"));

    // The click that opens a dialog returns only when the dialog closes, so the choice is queued
    // beforehand. The zero timer fires inside the dialog's own event loop; clicks written after
    // the opening one would never be reached.
    const auto chooseInDialog = [](QDialog *dialog, const char *choice) {
        QTimer::singleShot(0, dialog, [dialog, choice] {
            QVERIFY(dialog->isVisible());
            QVERIFY(QApplication::activeModalWidget() == dialog);
            Program::click(dialog->findChild<QRadioButton *>(choice));
            Program::click(dialog->findChild<QPushButton *>("LMDButton1"));
        });
    };
    // 230 V plus 20 % is 230 + 46 = 276.
    chooseInDialog(FormUpperLimit, "RadioButton2"); // 20 %, 276 V
    Program::click(program.button(6));
    QCOMPARE(program.editText(1), QString("276"));
    // 230 V less 30 % is 230 - 69 = 161.
    chooseInDialog(FormLowerLimit, "RadioButton4"); // 30 %, 161 V
    Program::click(program.button(7));
    QCOMPARE(program.editText(2), QString("161"));

    auto *delay = Program::mainChild<QLineEdit>("MaskEdit3");
    // Selecting first makes the typed 45 replace the 2 left by the defaults instead of being added
    // to it.
    delay->selectAll();
    QTest::keyClicks(delay, "45");
    // The typed text must have reached the panel's own data, not just the widget.
    QCOMPARE(FormCorvaneTessor->panel().maskEdit(3).text, std::string("45"));

    Program::click(program.button(4));
    // Nine set commands and the eight queries that read them back: ~3.4 s.
    QTRY_VERIFY_WITH_TIMEOUT(program.button(4)->isEnabled(), 8000);
    QCOMPARE(program.statusText(), QString(" Saving Complete (verified)"));
    const auto lastSetArrived = [&program] {
        for (const std::string &command : program.ups.ups().commands())
            if (command.rfind("R42=", 0) == 0)
                return true;
        return false;
    };
    // The register checks below read once without retrying, so they must wait until this command
    // has arrived.
    QTRY_VERIFY(lastSetArrived());
    const auto &registers = program.ups.ups().registers().registers;
    QCOMPARE(registers.at("R42"), std::string("F05A")); // turn-on delay and top bits kept
    // The limits are held as tenths of a volt in hexadecimal: 0AC8 is 2760, and 064A in the next
    // check is 1610.
    QCOMPARE(registers.at("R5"), std::string("0AC8"));  // 276.0 V
    QCOMPARE(registers.at("R4"), std::string("064A"));  // 161.0 V
    QCOMPARE(registers.at("TD"), std::string("45"));
    // The register holds twice the choice shown: 3 gives 6 here, as 5 gives 10 in
    // typedChoicesAreSavedAsShown.
    QCOMPARE(registers.at("F%"), std::string("6")); // tolerance choice 3
    // No question was due on saving: 276 V lies within the 265 to 299 V allowed for a 230 V unit.
    QVERIFY(program.boxes.shown.empty());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
