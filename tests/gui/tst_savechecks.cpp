// SPDX-License-Identifier: GPL-3.0-or-later
// The second looks the window takes before values are written or lost: Save
// Config checks the panel against the nominal voltage chosen at start, and
// DisConnect, the close box and Read Config ask before edits the UPS does
// not hold are thrown away. Against the simulated UPS on a pseudo-terminal.

#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>

#include "core/panel/savecheck.h"
#include "guifixture.h"

using namespace pellix;
using pellix::testing::Program;

class TestSaveChecks : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_program = std::make_unique<Program>(); }
    void cleanup() { m_program.reset(); }

    void outOfRangeSaveAsksWithTheChosenVoltage();
    void outOfRangeSaveGoesAheadOnYes();
    void closingAsksOnlyWithUnsavedEdits_data();
    void closingAsksOnlyWithUnsavedEdits();
    void readConfigAsksOnlyWithUnsavedEdits();
    void limitDialogChoiceIsAnEdit();
    void realConfirmBoxDefaultsToNo_data();
    void realConfirmBoxDefaultsToNo();
    void typedChoicesAreSavedAsShown();
    void choiceTextThatIsNoEntryIsRefused();

private:
    // 230 V chosen, COM 1, Connect, and the read completed.
    void connectAndRead()
    {
        m_program->chooseVoltage("230 Voltage");
        Program::click(m_program->port(1));
        Program::click(m_program->button(1));
        QTRY_COMPARE_WITH_TIMEOUT(m_program->statusText(),
                                  QString(" Reading data from UPS completed"), 5000);
    }
    void typeInto(int maskEdit, const char *text)
    {
        auto *edit = Program::mainChild<QLineEdit>(("MaskEdit" + std::to_string(maskEdit)).c_str());
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Typed into a choice box's field with its list closed.
    void typeIntoChoice(int n, const char *text)
    {
        QLineEdit *field = m_program->combo(n)->lineEdit();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QCOMPARE(m_program->combo(n)->currentText(), QString(text));
    }
    std::size_t setCommandsReceived() const
    {
        std::size_t n = 0;
        for (const std::string &command : m_program->ups.ups().commands())
            if (command.find('=') != std::string::npos || command == "Xw")
                ++n;
        return n;
    }
    std::size_t confirms() const
    {
        std::size_t n = 0;
        for (const auto &box : m_program->boxes.shown)
            n += box.kind == "confirm";
        return n;
    }

    std::unique_ptr<Program> m_program;
};

void TestSaveChecks::outOfRangeSaveAsksWithTheChosenVoltage()
{
    connectAndRead();
    // 190 V is a fine upper limit for no unit the program knows but one of
    // 100 or 110 V; with 230 V chosen it is below the nominal voltage.
    typeInto(1, "190");
    Program::click(m_program->button(4));

    QCOMPARE(m_program->boxes.shown.size(), std::size_t(1));
    const auto &box = m_program->boxes.shown[0];
    QCOMPARE(box.kind, std::string("confirm"));
    QVERIFY2(box.text.find("Upper limit of input voltage: 190 (allowed 265 to 299 V for a "
                              "230 V unit)") != std::string::npos,
             box.text.c_str());
    // "No": nothing goes out and the buttons stay usable.
    QTest::qWait(3 * 200 + 100);
    QCOMPARE(setCommandsReceived(), std::size_t(0));
    QVERIFY(m_program->button(4)->isEnabled());
    QCOMPARE(m_program->editText(1), QString("190"));
}

void TestSaveChecks::outOfRangeSaveGoesAheadOnYes()
{
    connectAndRead();
    typeInto(3, "601");
    m_program->boxes.confirmAnswer = true;
    Program::click(m_program->button(4));
    QCOMPARE(confirms(), std::size_t(1));
    QTRY_VERIFY_WITH_TIMEOUT(m_program->button(4)->isEnabled(), 5000);
    QCOMPARE(m_program->statusText().left(7), QString(" Saving"));
    QTRY_COMPARE(QString::fromStdString(m_program->ups.ups().registers().registers.at("TD")),
                 QString("601"));
}

void TestSaveChecks::closingAsksOnlyWithUnsavedEdits_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("DisConnect") << "DisConnect";
    QTest::newRow("close box") << "close";
}

void TestSaveChecks::closingAsksOnlyWithUnsavedEdits()
{
    QFETCH(QString, how);
    QSignalSpy ended(FormNormalInputVoltage, &TFormNormalInputVoltage::closed);
    const auto closeWindow = [&] {
        if (how == "DisConnect")
            Program::click(m_program->button(2));
        else
            FormCorvaneTessor->close();
    };
    connectAndRead();
    typeInto(3, "45");

    closeWindow(); // "No"
    QCOMPARE(confirms(), std::size_t(1));
    QCOMPARE(m_program->boxes.shown.back().text, std::string(kDiscardOnCloseQuestion));
    QCOMPARE(ended.count(), 0);
    QVERIFY(FormCorvaneTessor->isVisible());
    QCOMPARE(m_program->editText(3), QString("45"));

    // Saved, the edit is no longer at stake: the window closes without a word.
    Program::click(m_program->button(4));
    QTRY_VERIFY_WITH_TIMEOUT(m_program->button(4)->isEnabled(), 5000);
    closeWindow();
    QCOMPARE(confirms(), std::size_t(1));
    QCOMPARE(ended.count(), 1);
    QVERIFY(!FormCorvaneTessor->isVisible());
}

void TestSaveChecks::readConfigAsksOnlyWithUnsavedEdits()
{
    connectAndRead();
    const auto queriesBefore = m_program->ups.ups().commands().size();
    typeInto(3, "45");

    Program::click(m_program->button(3)); // "No"
    QCOMPARE(confirms(), std::size_t(1));
    QCOMPARE(m_program->boxes.shown.back().text, std::string(kDiscardOnReadQuestion));
    QTest::qWait(3 * 200 + 100);
    QCOMPARE(m_program->ups.ups().commands().size(), queriesBefore);
    QCOMPARE(m_program->editText(3), QString("45"));
    QVERIFY(m_program->button(3)->isEnabled());

    m_program->boxes.confirmAnswer = true;
    Program::click(m_program->button(3));
    QCOMPARE(confirms(), std::size_t(2));
    QTRY_COMPARE_WITH_TIMEOUT(m_program->editText(3), QString("120"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_program->statusText(), QString(" Reading data from UPS completed"),
                              5000);

    // Nothing edited since that read: Read Config reads at once.
    Program::click(m_program->button(3));
    QCOMPARE(confirms(), std::size_t(2));
    QCOMPARE(m_program->statusText(), QString(" Reading data from UPS"));
}

void TestSaveChecks::limitDialogChoiceIsAnEdit()
{
    connectAndRead();
    QTimer::singleShot(0, FormUpperLimit, [] {
        Program::click(FormUpperLimit->findChild<QRadioButton *>("RadioButton2")); // 276 V
        Program::click(FormUpperLimit->findChild<QPushButton *>("LMDButton1"));
    });
    Program::click(m_program->button(6));
    QCOMPARE(m_program->editText(1), QString("276"));

    FormCorvaneTessor->close(); // "No"
    QCOMPARE(confirms(), std::size_t(1));
    QVERIFY(FormCorvaneTessor->isVisible());
}

void TestSaveChecks::realConfirmBoxDefaultsToNo_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("yes");
    QTest::newRow("Return") << "Return" << false;
    QTest::newRow("Escape") << "Escape" << false;
    QTest::newRow("Yes clicked") << "Yes" << true;
}

// The program's own box, not the recording one: "No" is what a key press
// that does not choose gives.
void TestSaveChecks::realConfirmBoxDefaultsToNo()
{
    QFETCH(QString, answer);
    QFETCH(bool, yes);
    QString seenCaption, seenText;
    QMessageBox::StandardButtons seenButtons;
    bool noIsDefault = false;
    // Records and answers only: a failed check inside would leave the box open.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seenCaption = box->windowTitle();
        seenText = box->text();
        seenButtons = box->standardButtons();
        noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
        if (answer == "Yes")
            Program::click(box->button(QMessageBox::Yes));
        else
            QTest::keyClick(box, answer == "Return" ? Qt::Key_Return : Qt::Key_Escape);
    });
    QCOMPARE(QtMessageBoxes().confirm("Save them?"), yes);
    QCOMPARE(seenCaption, ApplicationTitle());
    QCOMPARE(seenText, QString("Save them?"));
    QCOMPARE(seenButtons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(noIsDefault);
}

// Text typed into a choice box with its list closed selects no entry; a text
// that names an entry is that entry when Save Config reads it, so what the
// window shows is what the UPS is sent, and the read-back checks that.
void TestSaveChecks::typedChoicesAreSavedAsShown()
{
    connectAndRead();
    typeIntoChoice(1, "5");   // tolerance, read as 3
    typeIntoChoice(5, "Yes"); // mute alarm, read as "No"
    // Typed, not chosen: the alarms stay usable.
    QVERIFY(m_program->combo(6)->isEnabled());
    Program::click(m_program->button(4));
    QTRY_COMPARE_WITH_TIMEOUT(m_program->statusText(), QString(" Saving Complete (verified)"),
                              10000);
    QCOMPARE(m_program->boxes.shown.size(), std::size_t(0));
    const auto &held = m_program->ups.ups().registers().registers;
    QCOMPARE(QString::fromStdString(held.at("F%")), QString("10"));
    QCOMPARE(QString::fromStdString(held.at("R28")), QString("00FF"));
    QCOMPARE(m_program->combo(1)->currentText(), QString("5"));
    QCOMPARE(m_program->combo(5)->currentText(), QString("Yes"));
    QCOMPARE(m_program->combo(5)->currentIndex(), 0);
    // Chosen: muted, and the alarms are not saved.
    QVERIFY(!m_program->combo(6)->isEnabled());
}

void TestSaveChecks::choiceTextThatIsNoEntryIsRefused()
{
    connectAndRead();
    typeIntoChoice(3, "Maybe");
    Program::click(m_program->button(4));
    QCOMPARE(m_program->boxes.shown.size(), std::size_t(1));
    const auto &box = m_program->boxes.shown[0];
    QCOMPARE(box.kind, std::string("error"));
    QVERIFY2(box.text.rfind("Main fail alarm delay: \"Maybe\" is not one of its choices", 0) == 0,
             box.text.c_str());
    QTest::qWait(3 * 200 + 100);
    QCOMPARE(setCommandsReceived(), std::size_t(0));
    QVERIFY(m_program->button(4)->isEnabled());
    QCOMPARE(m_program->combo(3)->currentText(), QString("Maybe"));
}

QTEST_MAIN(TestSaveChecks)
#include "tst_savechecks.moc"
