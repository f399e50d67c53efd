// SPDX-License-Identifier: GPL-3.0-or-later
// What reaches the main window other than by a click: typing into a choice
// box whose list is open, text written by assistive technology, and where
// the keyboard focus goes while a read or a save has the buttons disabled
// (and that the window then stays quiet while nothing happens).

#include <QAbstractItemView>
#include <QAccessible>
#include <QInputMethodEvent>
#include <QList>
#include <QPointer>

#include "guifixture.h"

using namespace pellix;
using pellix::testing::Program;

namespace {

const QString kReadDone = QStringLiteral(" Reading data from UPS completed");

// Counts the timer events that reach the main window or anything in it.
class WindowTimerEvents : public QObject
{
public:
    int count = 0;
    QStringList receivers;

    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() == QEvent::Timer && inWindow(receiver)) {
            ++count;
            receivers << QString::fromLatin1(receiver->metaObject()->className());
        }
        return false;
    }

private:
    static bool inWindow(QObject *object)
    {
        for (; object; object = object->parent())
            if (object == FormCorvaneTessor)
                return true;
        return false;
    }
};

} // namespace

class TestMainWindowInput : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_program = std::make_unique<Program>();
        m_program->chooseVoltage("230 Voltage");
        QVERIFY(QTest::qWaitForWindowExposed(FormCorvaneTessor));
    }
    void cleanup() { m_program.reset(); }

    void typingWithTheListOpen_data();
    void typingWithTheListOpen();
    void pickingStaysAPick_data();
    void pickingStaysAPick();
    void textFromAssistiveTechnology_data();
    void textFromAssistiveTechnology();
    void assistiveTextIsWhatASaveSends();
    void focusWhileTheButtonsAreDisabled_data();
    void focusWhileTheButtonsAreDisabled();

private:
    PanelModel &panel() { return FormCorvaneTessor->panel(); }
    void openList(int n);
    void typeIntoOpenList(const QString &keys);
    void connectAndRead();

    std::unique_ptr<Program> m_program;
};

void TestMainWindowInput::openList(int n)
{
    QComboBox *box = m_program->combo(n);
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
}

// Keys as the keyboard delivers them: to the window, which hands them to the
// open list. "\b" is Backspace.
void TestMainWindowInput::typeIntoOpenList(const QString &keys)
{
    QWidget *popup = QApplication::activePopupWidget();
    QVERIFY(popup);
    for (QChar c : keys) {
        if (c == '\b')
            QTest::keyClick(popup->windowHandle(), Qt::Key_Backspace);
        else
            QTest::keyClick(popup->windowHandle(), c.toLatin1());
    }
}

void TestMainWindowInput::connectAndRead()
{
    Program::click(m_program->port(1));
    Program::click(m_program->button(1));
    QTRY_COMPARE_WITH_TIMEOUT(m_program->statusText(), kReadDone, 5000);
}

void TestMainWindowInput::typingWithTheListOpen_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("how"); // "keys" or "input method"
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::newRow("y selects Yes and mutes") << 5 << "keys"
                                             << "y" << 0 << "y";
    QTest::newRow("N selects No") << 5 << "keys"
                                  << "N" << 1 << "N";
    QTest::newRow("the whole entry in mixed case") << 5 << "keys"
                                                   << "yES" << 0 << "yES";
    QTest::newRow("1 selects 1, not 10") << 1 << "keys"
                                         << "1" << 0 << "1";
    QTest::newRow("10 selects 10") << 1 << "keys"
                                   << "10" << 9 << "10";
    QTest::newRow("nothing begins with it") << 5 << "keys"
                                            << "x" << -1 << "x";
    QTest::newRow("mistyped, then corrected") << 5 << "keys"
                                              << "x\bn" << 1 << "n";
    QTest::newRow("all taken back") << 5 << "keys"
                                    << "y\b" << -1 << "";
    QTest::newRow("e selects Enable, freeing the outlet section") << 9 << "keys"
                                                                  << "e" << 0 << "e";
    QTest::newRow("input method") << 5 << "input method"
                                  << "ye" << 0 << "ye";
}

// While the list is open the first entry that begins with the typed text is
// selected, as a pick would select it: its rule runs, and the window shows
// the selection. The field keeps what was typed.
void TestMainWindowInput::typingWithTheListOpen()
{
    QFETCH(int, box);
    QFETCH(QString, how);
    QFETCH(QString, typed);
    QFETCH(int, index);
    QFETCH(QString, text);
    if (box == 9) { // as after a read from a unit with outlet management
        panel().comboBox(9).enabled = true;
        FormCorvaneTessor->render();
    }
    QComboBox *combo = m_program->combo(box);
    openList(box);

    if (how == "keys") {
        typeIntoOpenList(typed);
    } else {
        QInputMethodEvent composed;
        composed.setCommitString(typed);
        // To the open list, which has the keyboard while it is open.
        QApplication::sendEvent(QApplication::activePopupWidget()->focusWidget(), &composed);
    }

    QCOMPARE(panel().comboBox(box).index, index);
    QCOMPARE(QString::fromStdString(panel().comboBox(box).text), text);
    QVERIFY(combo->view()->isVisible()); // typing leaves the list open
    QCOMPARE(combo->currentIndex(), index);
    QCOMPARE(combo->currentText(), text);
    QCOMPARE(combo->view()->currentIndex().row(), index); // the highlight
    if (box == 5) {
        for (int n : {6, 7, 8})
            QCOMPARE(m_program->combo(n)->isEnabled(), index != 0);
    } else if (box == 9) {
        for (int n : {10, 11, 12, 13, 14})
            QCOMPARE(m_program->combo(n)->isEnabled(), index == 0);
    }
    QVERIFY(m_program->boxes.shown.empty());
}

void TestMainWindowInput::pickingStaysAPick_data()
{
    QTest::addColumn<QString>("typed"); // into ComboBox5 with its list open first
    QTest::addColumn<QString>("finish");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::newRow("Return on the entry typed") << "y"
                                               << "Return" << 0 << "Yes";
    QTest::newRow("click on the entry typed") << "y"
                                              << "click Yes" << 0 << "Yes";
    QTest::newRow("click on another entry") << "y"
                                            << "click No" << 1 << "No";
    QTest::newRow("Escape keeps what was typed") << "y"
                                                 << "Escape" << 0 << "y";
    QTest::newRow("click, nothing typed") << ""
                                          << "click Yes" << 0 << "Yes";
    QTest::newRow("Down arrow, list closed") << ""
                                             << "Down" << 0 << "Yes";
}

// The box writes a picked entry's text into its field itself before it
// reports the pick: that text must not reach the model as typed text.
void TestMainWindowInput::pickingStaysAPick()
{
    QFETCH(QString, typed);
    QFETCH(QString, finish);
    QFETCH(int, index);
    QFETCH(QString, text);
    QComboBox *box = m_program->combo(5);
    if (finish == "Down") {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Down);
    } else {
        openList(5);
        typeIntoOpenList(typed);
        QAbstractItemView *list = box->view();
        if (finish.startsWith("click ")) {
            const QModelIndex entry = list->model()->index(box->findText(finish.mid(6)), 0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(entry).center());
        } else {
            QTest::keyClick(QApplication::activePopupWidget()->windowHandle(),
                            finish == "Return" ? Qt::Key_Return : Qt::Key_Escape);
        }
        QTRY_VERIFY(!list->isVisible());
    }
    QCoreApplication::processEvents(); // anything the box left for later

    QCOMPARE(panel().comboBox(5).index, index);
    QCOMPARE(QString::fromStdString(panel().comboBox(5).text), text);
    QCOMPARE(box->currentIndex(), index);
    QCOMPARE(box->currentText(), text);
    for (int n : {6, 7, 8})
        QCOMPARE(m_program->combo(n)->isEnabled(), index != 0);
}

void TestMainWindowInput::textFromAssistiveTechnology_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("how"); // the call an AT-SPI text edit ends in
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("shown");
    QTest::newRow("shutdown delay, whole text") << "MaskEdit3"
                                                << "replace"
                                                << "77"
                                                << "77";
    QTest::newRow("shutdown delay, inserted") << "MaskEdit3"
                                              << "insert"
                                              << "5"
                                              << "5Not read";
    QTest::newRow("shutdown delay, deleted") << "MaskEdit3"
                                             << "delete"
                                             << ""
                                             << "";
    QTest::newRow("upper limit, whole text") << "MaskEdit1"
                                             << "replace"
                                             << "250"
                                             << "250";
    QTest::newRow("frequency tolerance field") << "ComboBox1"
                                               << "replace"
                                               << "7"
                                               << "7";
    QTest::newRow("mute alarm field, an entry's text") << "ComboBox5"
                                                       << "replace"
                                                       << "Yes"
                                                       << "Yes";
    QTest::newRow("disabled outlet box refuses") << "ComboBox10"
                                                 << "replace"
                                                 << "Enable"
                                                 << "Not read";
}

// Voice control and other assistive tools write a text through the
// accessibility interface: the field's text changes without a key press.
void TestMainWindowInput::textFromAssistiveTechnology()
{
    QFETCH(QString, control);
    QFETCH(QString, how);
    QFETCH(QString, written);
    QFETCH(QString, shown);
    const bool isChoice = control.startsWith("ComboBox");
    const int n = control.mid(8).toInt(); // after "ComboBox" or "MaskEdit";
    QLineEdit *field = isChoice ? m_program->combo(n)->lineEdit()
                                : Program::mainChild<QLineEdit>(qPrintable(control));

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
    QVERIFY(accessible);
    QAccessibleEditableTextInterface *editable = accessible->editableTextInterface();
    QVERIFY(editable);
    const int length = accessible->textInterface()->characterCount();
    if (how == "replace")
        editable->replaceText(0, length, written);
    else if (how == "insert")
        editable->insertText(0, written);
    else
        editable->deleteText(0, length);

    const std::string &held = isChoice ? panel().comboBox(n).text : panel().maskEdit(n).text;
    QCOMPARE(QString::fromStdString(held), shown);
    if (isChoice) // typed with the list closed: no entry selected, not even "Yes"
        QCOMPARE(panel().comboBox(n).index, -1);
    FormCorvaneTessor->render(); // nothing the window shows is put back
    QCOMPARE(field->text(), shown);
    if (control == "ComboBox5")
        for (int alarm : {6, 7, 8}) // the mute rule ran: no entry selected is not "Yes"
            QVERIFY(m_program->combo(alarm)->isEnabled());
}

// The issue as the user met it: the UPS gets the value the box shows, and
// the box keeps showing it after the save.
void TestMainWindowInput::assistiveTextIsWhatASaveSends()
{
    connectAndRead();
    auto *delay = Program::mainChild<QLineEdit>("MaskEdit3");
    QCOMPARE(delay->text(), QString("120"));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(delay);
    accessible->editableTextInterface()->replaceText(0, delay->text().size(), "77");

    Program::click(m_program->button(4));
    QTRY_VERIFY_WITH_TIMEOUT(m_program->button(4)->isEnabled(), 5000);
    const auto tdSent = [this] {
        for (const std::string &command : m_program->ups.ups().commands())
            if (command.rfind("TD=", 0) == 0)
                return QString::fromStdString(command);
        return QString();
    };
    QTRY_COMPARE(tdSent(), QString("TD=77"));
    QCOMPARE(m_program->ups.ups().registers().registers.at("TD"), std::string("77"));
    QCOMPARE(delay->text(), QString("77"));
    QVERIFY(m_program->boxes.shown.empty());
}

void TestMainWindowInput::focusWhileTheButtonsAreDisabled_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("Connect") << 1;
    QTest::newRow("Read Config") << 3;
    QTest::newRow("Save Config") << 4;
}

// The pressed button is disabled with the rest of the command group while
// the sequence runs. The focus must not pass on to DisConnect (a key press
// there ends the program) nor to an edit box, whose blinking cursor would
// wake the program for ever; and once the sequence is over the window must
// make no wake-ups of its own.
void TestMainWindowInput::focusWhileTheButtonsAreDisabled()
{
    QFETCH(int, button);
    FormCorvaneTessor->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FormCorvaneTessor));
    if (button != 1)
        connectAndRead();
    QPushButton *pressed = m_program->button(button);

    QList<QPointer<QWidget>> focused;
    QObject watching; // ends the watch with this function
    connect(qApp, &QApplication::focusChanged, &watching,
            [&focused](QWidget *, QWidget *now) { focused << now; });
    if (button == 1)
        Program::click(m_program->port(1));
    Program::click(pressed);
    QVERIFY(!pressed->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(pressed->isEnabled(), 5000);

    // Nothing happens for a second: nothing in the window may wake.
    WindowTimerEvents timers;
    qApp->installEventFilter(&timers);
    QTest::qWait(1000);
    qApp->removeEventFilter(&timers);
    QVERIFY2(timers.count == 0, qPrintable("timer events for " + timers.receivers.join(", ")));

    QCOMPARE(QApplication::focusWidget(), pressed); // back where the user left it
    for (const QPointer<QWidget> &widget : focused) {
        if (!widget)
            continue;
        QVERIFY2(widget != m_program->button(2), "the focus reached DisConnect");
        QVERIFY2(!qobject_cast<QLineEdit *>(widget) && !qobject_cast<QComboBox *>(widget),
                 qPrintable("the focus reached " + widget->objectName()));
    }
}

QTEST_MAIN(TestMainWindowInput)
#include "tst_mainwindow_input.moc"
