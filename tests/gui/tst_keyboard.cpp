// SPDX-License-Identifier: GPL-3.0-or-later
// The windows used with the keyboard alone, as on the platform they were
// designed for: an arrow key in a radio group selects the choice it moves
// to, Return presses the focused button, Escape cancels. Every act here is
// a key event sent where the keyboard focus is.

#include <QSignalSpy>
#include <QTimer>
#include <functional>

#include "guifixture.h"

using namespace pellix;
using pellix::testing::Program;

namespace {

Qt::Key keyNamed(const QString &name)
{
    static const QHash<QString, Qt::Key> keys = {
        {"Up", Qt::Key_Up},           {"Down", Qt::Key_Down},     {"Left", Qt::Key_Left},
        {"Right", Qt::Key_Right},     {"Tab", Qt::Key_Tab},       {"Return", Qt::Key_Return},
        {"Enter", Qt::Key_Enter},     {"Escape", Qt::Key_Escape}, {"Space", Qt::Key_Space},
        {"Backtab", Qt::Key_Backtab}, {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown}};
    if (!keys.contains(name))
        qFatal("no key named %s", qPrintable(name));
    return keys.value(name);
}

// Presses the keys one after the other, each where the focus is then.
void press(const QString &keys)
{
    for (const QString &name : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QWidget *focus = QApplication::focusWidget();
        if (!focus)
            qFatal("no focus for the key %s", qPrintable(name));
        const Qt::Key key = keyNamed(name);
        QTest::keyClick(focus, key == Qt::Key_Backtab ? Qt::Key_Tab : key,
                        key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    }
}

QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_program = std::make_unique<Program>();
        QVERIFY(QTest::qWaitForWindowActive(FormNormalInputVoltage));
    }
    void cleanup() { m_program.reset(); }

    void voltageDialog_data();
    void voltageDialog();
    void portGroupSelectsAsTheArrowsMove();
    void wholeReadWithKeysOnly();
    void limitDialogs_data();
    void limitDialogs();
    void spinnerKeys_data();
    void spinnerKeys();

private:
    // Presses `opener` keys in the main window, which open a limit dialog
    // modally, and `inside` keys in that dialog once it is up.
    void inLimitDialog(const QString &opener, const QString &inside, QString *focusAtOpen);

    std::unique_ptr<Program> m_program;
};

void TestKeyboard::voltageDialog_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("goOnWithoutOne"); // the answer to the question, if asked
    QTest::addColumn<int>("voltage");
    QTest::addColumn<bool>("mainShown");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("ended");
    // The focus starts on "100 Voltage", nothing chosen.
    QTest::newRow("arrows choose as they move")
        << "Down Down Down Return" << false << 230 << true << false << false;
    QTest::newRow("and back up") << "Down Down Up Return" << false << 110 << true << false << false;
    QTest::newRow("keypad Enter") << "Down Enter" << false << 110 << true << false << false;
    QTest::newRow("past the last stays on it")
        << "Down Down Down Down Down Down Return" << false << 240 << true << false << false;
    QTest::newRow("Space chooses the focused one")
        << "Space Return" << false << 100 << true << false << false;
    QTest::newRow("Tab to OK and Return")
        << "Down Tab Return" << false << 110 << true << false << false;
    QTest::newRow("nothing chosen: asked, stays")
        << "Return" << false << 0 << false << true << false;
    QTest::newRow("nothing chosen: asked, goes on without")
        << "Return" << true << 0 << true << true << false;
    QTest::newRow("Escape ends the program")
        << "Down Escape" << false << 0 << false << false << true;
    QTest::newRow("Return on Cancel ends the program")
        << "Tab Tab Return" << false << 0 << false << false << true;
}

void TestKeyboard::voltageDialog()
{
    QFETCH(QString, keys);
    QFETCH(bool, goOnWithoutOne);
    QFETCH(int, voltage);
    QFETCH(bool, mainShown);
    QFETCH(bool, asked);
    QFETCH(bool, ended);
    QSignalSpy closed(FormNormalInputVoltage, &TFormNormalInputVoltage::closed);
    m_program->boxes.confirmAnswer = goOnWithoutOne;
    QCOMPARE(focusName(), QString("RadioGroup1Item0"));

    press(keys);

    QCOMPARE(int(FormNormalInputVoltage->NominalVoltage), voltage);
    QCOMPARE(FormCorvaneTessor->isVisible(), mainShown);
    QCOMPARE(closed.count(), ended ? 1 : 0);
    QCOMPARE(FormNormalInputVoltage->isVisible(), !mainShown && !ended);
    QCOMPARE(m_program->boxes.shown.size(), asked ? 1u : 0u);
    if (asked) {
        QCOMPARE(m_program->boxes.shown[0].kind, std::string("confirm"));
        QVERIFY(m_program->boxes.shown[0].text.find("No input voltage is chosen") == 0);
    }
}

void TestKeyboard::portGroupSelectsAsTheArrowsMove()
{
    press("Down Down Down Return");
    QVERIFY(QTest::qWaitForWindowActive(FormCorvaneTessor));
    QCOMPARE(focusName(), QString("RadioGroup1Item0"));
    // Two columns: COM 1 over COM 2, COM 3 over COM 4.
    const struct
    {
        const char *key;
        int index;
    } kMoves[] = {{"Right", 2}, {"Down", 3}, {"Left", 1}, {"Up", 0}, {"Down", 1}};
    for (const auto &[key, index] : kMoves) {
        press(key);
        QCOMPARE(FormCorvaneTessor->panel().RadioGroup1.index, index);
        QVERIFY(m_program->port(index + 1)->isChecked());
        QVERIFY(m_program->port(index + 1)->hasFocus());
    }
}

// Connect, Read Config and DisConnect pressed with Return, as a user who
// tabs through the window does.
void TestKeyboard::wholeReadWithKeysOnly()
{
    press("Down Down Down Return");
    QVERIFY(QTest::qWaitForWindowActive(FormCorvaneTessor));
    press("Space Tab"); // COM 1, then to Connect
    QCOMPARE(focusName(), QString("LMDButton1"));
    press("Return");
    QTRY_COMPARE_WITH_TIMEOUT(m_program->statusText(), QString(" Reading data from UPS completed"),
                              10000);
    QTRY_COMPARE(focusName(), QString("LMDButton1"));
    press("Tab Tab Return"); // Read Config
    QCOMPARE(m_program->statusText(), QString(" Reading data from UPS"));
    QTRY_COMPARE_WITH_TIMEOUT(m_program->statusText(), QString(" Reading data from UPS completed"),
                              10000);
    QSignalSpy closed(FormNormalInputVoltage, &TFormNormalInputVoltage::closed);
    QTRY_COMPARE(focusName(), QString("LMDButton3"));
    press("Backtab Return"); // DisConnect
    QCOMPARE(closed.count(), 1);
    QVERIFY(m_program->boxes.shown.empty());
}

void TestKeyboard::inLimitDialog(const QString &opener, const QString &inside, QString *focusAtOpen)
{
    bool ran = false;
    QTimer::singleShot(0, FormCorvaneTessor, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || !QTest::qWaitForWindowActive(dialog))
            return;
        ran = true;
        *focusAtOpen = focusName();
        press(inside);
        if (dialog->isVisible()) // a failed check must not leave the test hanging
            static_cast<QDialog *>(dialog)->reject();
    });
    press(opener);
    QVERIFY(ran);
    QVERIFY(!FormUpperLimit->isVisible() && !FormLowerLimit->isVisible());
}

void TestKeyboard::limitDialogs_data()
{
    QTest::addColumn<QString>("opener"); // from COM 1 of the main window
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("choiceKept"); // as the close box keeps it
    // 230 V. Tab order: COM group, Connect, DisConnect, Read, Save,
    // MaskEdit1, Set... (upper), MaskEdit2, Set... (lower).
    const QString upper = "Tab Tab Tab Tab Tab Tab Return";
    const QString lower = "Tab Tab Tab Tab Tab Tab Tab Tab Return";
    QTest::newRow("upper: third choice") << upper << "Down Down Return" << 1 << "288" << false;
    QTest::newRow("upper: first choice, Space") << upper << "Space Return" << 1 << "265" << false;
    QTest::newRow("upper: down and back up")
        << upper << "Down Down Down Up Return" << 1 << "288" << false;
    QTest::newRow("lower: last choice") << lower << "Down Down Down Return" << 2 << "161" << false;
    QTest::newRow("lower: Escape writes nothing")
        << lower << "Down Escape" << 2 << "Not read" << true;
    QTest::newRow("upper: Tab to Cancel, Return")
        << upper << "Down Tab Tab Return" << 1 << "Not read" << false;
    QTest::newRow("upper: nothing chosen, OK") << upper << "Tab Return" << 1 << "Not read" << false;
}

void TestKeyboard::limitDialogs()
{
    QFETCH(QString, opener);
    QFETCH(QString, keys);
    QFETCH(int, box);
    QFETCH(QString, written);
    QFETCH(bool, choiceKept);
    press("Down Down Down Return");
    QVERIFY(QTest::qWaitForWindowActive(FormCorvaneTessor));
    QString focusAtOpen;
    inLimitDialog(opener, keys, &focusAtOpen);
    QCOMPARE(focusAtOpen, QString("RadioButton1"));
    QCOMPARE(m_program->editText(box), written);
    // Chosen with the keyboard, gone for the next opening as after a click
    // on OK or Cancel; Escape keeps it, as the close box does.
    int checked = 0;
    for (QDialog *dialog :
         {static_cast<QDialog *>(FormUpperLimit), static_cast<QDialog *>(FormLowerLimit)})
        for (auto *choice : dialog->findChildren<QRadioButton *>())
            checked += choice->isChecked() ? 1 : 0;
    QCOMPARE(checked, choiceKept ? 1 : 0);
}

void TestKeyboard::spinnerKeys_data()
{
    QTest::addColumn<int>("spinner"); // 3: shutdown delay 1..600; 4: turn-on delay 0..4000
    QTest::addColumn<int>("from");    // the spinner's position before the keys
    QTest::addColumn<bool>("spinnerEnabled");
    QTest::addColumn<QString>("typed"); // into the edit box first
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown"); // in the edit box afterwards
    QTest::addColumn<int>("position");
    QTest::newRow("up, up, page up, down from 120") << 3 << 120 << true << ""
                                                    << "Up Up PageUp Down"
                                                    << "131" << 131;
    QTest::newRow("page down from 120") << 3 << 120 << true << ""
                                        << "PageDown"
                                        << "110" << 110;
    QTest::newRow("typed text: the next position, not the typed value plus one")
        << 3 << 120 << true << "300"
        << "Up"
        << "121" << 121;
    QTest::newRow("down at the minimum: nothing written") << 3 << 1 << true << ""
                                                          << "Down"
                                                          << "Not read" << 1;
    QTest::newRow("page down stops at the minimum") << 3 << 4 << true << ""
                                                    << "PageDown"
                                                    << "1" << 1;
    QTest::newRow("page up stops at the maximum") << 3 << 595 << true << ""
                                                  << "PageUp"
                                                  << "600" << 600;
    QTest::newRow("up at the maximum: nothing written") << 3 << 600 << true << ""
                                                        << "Up PageUp"
                                                        << "Not read" << 600;
    QTest::newRow("turn-on delay down to 0") << 4 << 1 << true << ""
                                             << "Down"
                                             << "0" << 0;
    QTest::newRow("turn-on delay page up") << 4 << 3990 << true << ""
                                           << "PageUp"
                                           << "4000" << 4000;
    QTest::newRow("disabled spinner does not move") << 4 << 1 << false << ""
                                                    << "Up PageUp Down PageDown"
                                                    << "Not read" << 1;
}

// The user's keys in the edit box beside a spinner click its arrows: the
// spinner moves and the spinner rule writes its position, as after clicks.
void TestKeyboard::spinnerKeys()
{
    QFETCH(int, spinner);
    QFETCH(int, from);
    QFETCH(bool, spinnerEnabled);
    QFETCH(QString, typed);
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(int, position);
    press("Down Down Down Return");
    QVERIFY(QTest::qWaitForWindowActive(FormCorvaneTessor));
    PanelModel &panel = FormCorvaneTessor->panel();
    panel.upDown(spinner).setPosition(from);
    // The edit box takes keys in every row; only the spinner's own state
    // differs (the outlet rule would disable both together).
    panel.maskEdit(spinner).enabled = true;
    panel.upDown(spinner).enabled = spinnerEnabled;
    FormCorvaneTessor->render();
    auto *edit = Program::mainChild<QLineEdit>(spinner == 3 ? "MaskEdit3" : "MaskEdit4");
    edit->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), edit);
    if (!typed.isEmpty())
        QTest::keyClicks(edit, typed);

    press(keys);

    QCOMPARE(edit->text(), shown);
    QCOMPARE(QString::fromStdString(panel.maskEdit(spinner).text), shown);
    QCOMPARE(panel.upDown(spinner).position, position);
    QCOMPARE(QApplication::focusWidget(), edit); // the arrows took no focus
    QVERIFY(m_program->boxes.shown.empty());
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
