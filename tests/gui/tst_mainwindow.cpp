// SPDX-License-Identifier: GPL-3.0-or-later
// The main configuration window as a mirror of the panel model: what the
// user does reaches the model as the user's act (and runs its rule), what the
// program sets shows exactly and runs no rule. Also the refusals, the boxes,
// the layout and the names a screen reader reads.

#include <QAbstractItemView>
#include <QAccessible>
#include <QFontInfo>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <set>

#include "guifixture.h"
#include "qt/windows/qtmessageboxes.h"
#include "qt/windows/spinnerarrows.h"

using namespace pellix;
using pellix::testing::Program;

// Drives the real window with simulated clicks and keys, then compares the widgets with the panel
// model behind them and with the boxes and commands the fixture recorded. Qt Test runs a test slot
// once per row of its _data partner, with init before it and cleanup after it, so rows share no
// program state. Control passes both ways: pick() turns a real click into a change of the model,
// while tests that write the model directly call render() before they look at a widget. Tests that
// move the turn-on delay must first enable ComboBox9 and pick "Enable" in it.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each row, not once per test class. The wait comes last because clicks and focus
    // need a window that is really on the screen; if it fails, Qt Test skips the test body.
    void init()
    {
        m_program = std::make_unique<Program>();
        m_program->chooseVoltage("230 Voltage");
        QVERIFY(QTest::qWaitForWindowExposed(FormCorvaneTessor));
    }
    // Ends the program before the next init. Without the reset, the assignment in init would
    // construct the second Program while the first one still lived, since make_unique runs before
    // the old pointer is released.
    void cleanup() { m_program.reset(); }

    void refusals_data();
    void refusals();
    void choosingAPort_data();
    void choosingAPort();
    void portChoicesShowTheirDevice();
    void programMadeChangesShowExactlyAndRunNoRule();
    void pickingAnEntryRunsTheMuteRule();
    void typedTextLeavesNoEntrySelected_data();
    void typedTextLeavesNoEntrySelected();
    void spinnerArrows_data();
    void spinnerArrows();
    void titleGrowsWithRefusedCommands();
    void messageBoxes_data();
    void messageBoxes();
    void applicationTitle_data();
    void applicationTitle();
    void layout_data();
    void layout();
    void labelsFitAndFonts();
    void focusOrder();
    void accessibleNamesTellControlsApart();
    void spinnersAreSpinButtons();

private:
    // Looks the model up through the form at each call, so no reference to the model of an earlier
    // row's window is kept.
    PanelModel &panel() { return FormCorvaneTessor->panel(); }
    void pick(int box, const QString &entry);

    std::unique_ptr<Program> m_program;
};

// Opens the drop-down list and clicks the entry, as the user does.
void TestMainWindow::pick(int n, const QString &entry)
{
    // The click goes through the real list because setCurrentIndex() is a program's act to Qt and
    // emits no activated signal. A failed QTRY_VERIFY here returns from pick() alone; the calling
    // test goes on, so its own checks must notice that nothing was picked.
    QComboBox *box = m_program->combo(n);
    box->showPopup();
    QAbstractItemView *list = box->view();
    QTRY_VERIFY(list->isVisible());
    const QModelIndex index = list->model()->index(box->findText(entry), 0);
    // The entry must be scrolled into view before visualRect() is asked for, as the click is aimed
    // at viewport coordinates and an entry outside the viewport can't be hit.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    // Waits for the list to close, so that callers find the choice finished and a following pick()
    // doesn't meet an open popup.
    QTRY_VERIFY(!list->isVisible());
}

void TestMainWindow::refusals_data()
{
    // Port 0 means that no port is clicked. The texts are compared exactly, including the leading
    // space and the space before the exclamation mark in the status.
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    QTest::newRow("Connect, no port chosen")
        << 0 << 1 << "Please select comport before connect to the UPS"
        << "";
    QTest::newRow("Connect, no such device") << 2 << 1 << "Cannot initialize COM port"
                                             << "";
    QTest::newRow("Read, not connected") << 0 << 3 << "Connect to the UPS before read config!"
                                         << " Connect COM port first !";
    QTest::newRow("Save, not connected") << 0 << 4 << "Connect to the UPS before save config!"
                                         << " Connect COM port first !";
    QTest::newRow("factory defaults, not connected")
        << 0 << 5 << "Connect to the UPS before read config!"
        << " Connect COM port first !";
}

void TestMainWindow::refusals()
{
    QFETCH(int, port);
    QFETCH(int, button);
    QFETCH(QString, message);
    QFETCH(QString, status);

    // Ports are numbered from 1 here, as in their labels, which leaves 0 free for "none chosen".
    if (port)
        Program::click(m_program->port(port));
    Program::click(m_program->button(button));

    // The count is checked before front() is used: QCOMPARE leaves the test on a mismatch, and
    // front() of an empty container is undefined. It also catches a refusal that is reported
    // twice.
    QCOMPARE(m_program->boxes.shown.size(), std::size_t(1));
    const auto &box = m_program->boxes.shown.front();
    QCOMPARE(box.kind, std::string("error"));
    QCOMPARE(QString::fromStdString(box.text), message);
    QCOMPARE(QString::fromStdString(box.statusOnScreen),
             status); // already on screen while the box is open
    // Checked again after the box has closed, so a status that is set for the box and then wiped
    // would fail here.
    QCOMPARE(m_program->statusText(), status);
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(m_program->editText(n), QString("Not read"));
    // A refusal must leave things as they were: the edit boxes still unread, Connect still usable
    // for another try, and no command sent to the UPS.
    QVERIFY(m_program->button(1)->isEnabled());
    QVERIFY(m_program->ups.ups().commands().empty());
}

void TestMainWindow::choosingAPort_data()
{
    // The three ways emit different Qt signals. toggle() emits toggled but not clicked, so a form
    // that listened for clicked alone would pass the first row and miss the last.
    QTest::addColumn<QString>("how");
    QTest::newRow("click") << "click";
    QTest::newRow("arrow key") << "key";
    QTest::newRow("toggle, as a screen reader does") << "toggle";
}

void TestMainWindow::choosingAPort()
{
    QFETCH(QString, how);
    Program::click(m_program->port(2));
    // The model's index counts from 0 while port() counts from 1, so COM 2 is index 1 and COM 4 is
    // index 3.
    QCOMPARE(FormCorvaneTessor->panel().RadioGroup1.index, 1);
    if (how == "click")
        Program::click(m_program->port(4));
    else if (how == "key")
        QTest::keyClick(m_program->port(2), Qt::Key_Right); // COM 4 stands right of COM 2
    else
        m_program->port(4)->toggle();
    QCOMPARE(FormCorvaneTessor->panel().RadioGroup1.index, 3);
    // The old choice must go out by itself; the ports exclude one another in the widgets as well
    // as in the model's single index.
    QVERIFY(!m_program->port(2)->isChecked());
}

void TestMainWindow::portChoicesShowTheirDevice()
{
    // The program's window: every port named on its command line.
    const QString pty = m_program->ups.devicePath();
    QCOMPARE(m_program->port(1)->toolTip(), pty);
    QCOMPARE(m_program->port(1)->accessibleDescription(), pty);
    QCOMPARE(m_program->port(3)->toolTip(), QString("/nonexistent/pellix-test-com3"));

    // A window whose ports came from a scan: a found device with its words,
    // and numbers nothing was found for. It is never shown or connected.
    PortNames names;
    names.setFound(2, "/nonexistent/pellix-test-ttyUSB0", "FT232R USB UART, serial A1");
    // Declared before the window that holds a pointer to it. Locals are destroyed in reverse
    // order, so the window goes first and its pointer stays valid throughout.
    pellix::testing::RecordingBoxes boxes;
    TFormCorvaneTessor scanned(names, &boxes);
    // Object names count from 0: RadioGroup1Item0 is COM 1 and RadioGroup1Item1 is COM 2, the port
    // given to setFound(2, ...).
    auto *com1 = scanned.findChild<QRadioButton *>("RadioGroup1Item0");
    auto *com2 = scanned.findChild<QRadioButton *>("RadioGroup1Item1");
    QVERIFY(com1 && com2);
    QCOMPARE(com1->toolTip(), QString("no device"));
    QCOMPARE(com1->accessibleDescription(), QString("no device"));
    QCOMPARE(com1->text(), QString("COM 1"));
    // The same two parts are joined in two ways: a line break for the tool tip, which is seen, and
    // a comma for the description, which is read aloud.
    QCOMPARE(com2->toolTip(),
             QString("/nonexistent/pellix-test-ttyUSB0\nFT232R USB UART, serial A1"));
    QCOMPARE(com2->accessibleDescription(),
             QString("/nonexistent/pellix-test-ttyUSB0, FT232R USB UART, serial A1"));
}

void TestMainWindow::programMadeChangesShowExactlyAndRunNoRule()
{
    panel().comboBox(5).select(0);         // "Yes" would mute the alarms if the user picked it
    panel().comboBox(9).select(0);         // "Enable" would free the outlet controls
    panel().comboBox(2).setText("Enable"); // an entry's text, but no entry selected
    panel().comboBox(3).select(7);         // outside the list: nothing, and an empty field
    // Writing the model doesn't by itself count as shown; the test calls render() to bring the
    // widgets in line before it compares them.
    FormCorvaneTessor->render();

    QCOMPARE(m_program->combo(5)->currentIndex(), 0);
    QCOMPARE(m_program->combo(5)->currentText(), QString("Yes"));
    // The same "Yes" in pickingAnEntryRunsTheMuteRule disables this box. Here it must stay
    // enabled, which shows that rendering the entry was not mistaken for the user's choice.
    QVERIFY(m_program->combo(6)->isEnabled());
    QVERIFY(!Program::mainChild<QLineEdit>("MaskEdit4")->isEnabled());
    // Index and text are separate facts in the model. A render that looked the text up in the list
    // would find "Enable" and select it, which is what this check rules out.
    QCOMPARE(m_program->combo(2)->currentIndex(), -1);
    QCOMPARE(m_program->combo(2)->currentText(), QString("Enable"));
    QCOMPARE(m_program->combo(3)->currentIndex(), -1);
    QCOMPARE(m_program->combo(3)->currentText(), QString());
    QVERIFY(m_program->boxes.shown.empty());

    // And back: a selected entry replaced by text shows the text with no index.
    panel().comboBox(5).setText("Not read");
    FormCorvaneTessor->render();
    QCOMPARE(m_program->combo(5)->currentIndex(), -1);
    QCOMPARE(m_program->combo(5)->currentText(), QString("Not read"));
}

void TestMainWindow::pickingAnEntryRunsTheMuteRule()
{
    // Entry 0 is "Yes" and entry 1 is "No". Both the model's enabled flag and the widget's are
    // checked, so a rule that reached just one side fails. The muted boxes keep their "Not read"
    // text and are merely disabled.
    pick(5, "Yes");
    QCOMPARE(panel().comboBox(5).index, 0);
    for (int n : {6, 7, 8}) {
        QVERIFY(!panel().comboBox(n).enabled);
        QVERIFY(!m_program->combo(n)->isEnabled());
        QCOMPARE(m_program->combo(n)->currentText(), QString("Not read"));
    }
    pick(5, "No");
    QCOMPARE(panel().comboBox(5).index, 1);
    for (int n : {6, 7, 8})
        QVERIFY(m_program->combo(n)->isEnabled());
}

void TestMainWindow::typedTextLeavesNoEntrySelected_data()
{
    // A stock editable QComboBox completes typed text against its entries without regard to case
    // and can select the match on Return or when focus leaves. The rows aim at those moments:
    // "yes" must not turn into "Yes", nor "Yes" into entry 0. An endKey of 0 means that no key
    // follows the text.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("endKey");
    QTest::newRow("an entry's text, then Tab") << "Yes" << int(Qt::Key_Tab);
    QTest::newRow("an entry's text, then Return") << "Yes" << int(Qt::Key_Return);
    QTest::newRow("lower case, then Tab") << "yes" << int(Qt::Key_Tab);
    QTest::newRow("any text") << "maybe" << 0;
}

void TestMainWindow::typedTextLeavesNoEntrySelected()
{
    QFETCH(QString, typed);
    QFETCH(int, endKey);
    // Starts from the muted state so that the boxes being enabled at the end proves the rule ran
    // for typed text; from a fresh window they would be enabled anyway.
    pick(5, "Yes"); // mutes: ComboBox6..8 disabled
    QVERIFY(!m_program->combo(6)->isEnabled());

    QLineEdit *field = m_program->combo(5)->lineEdit();
    field->setFocus();
    // The field still holds "Yes" from the pick. With it selected, the typed text replaces it
    // rather than being added to it.
    field->selectAll();
    QTest::keyClicks(field, typed);
    if (endKey)
        QTest::keyClick(field, Qt::Key(endKey));

    QCOMPARE(panel().comboBox(5).index, -1);
    QCOMPARE(QString::fromStdString(panel().comboBox(5).text), typed);
    QCOMPARE(m_program->combo(5)->currentIndex(), -1);
    QCOMPARE(m_program->combo(5)->currentText(), typed);
    for (int n : {6, 7, 8}) // no entry selected counts as "not Yes"
        QVERIFY(m_program->combo(n)->isEnabled());
    QVERIFY(m_program->boxes.shown.empty());
}

void TestMainWindow::spinnerArrows_data()
{
    // Both spinners start at position 1, but the delay's minimum is 1 and the turn-on delay's is
    // 0. So "uud" goes 1, 2, 3, 2, and "dd" goes 1, 0, 0. A click that can't move writes nothing,
    // which leaves "Not read" in place, and after typing 300 an up click gives 2 because the
    // arrows count from the position, not from the text.
    QTest::addColumn<int>("spinner");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("clicks"); // u = up arrow, d = down arrow
    QTest::addColumn<QString>("shown");
    QTest::newRow("delay up from the start") << 3 << ""
                                             << "u"
                                             << "2";
    QTest::newRow("delay down at its minimum") << 3 << ""
                                               << "d"
                                               << "Not read";
    QTest::newRow("delay: typing does not move it") << 3 << "300"
                                                    << "u"
                                                    << "2";
    QTest::newRow("delay up, up, down") << 3 << ""
                                        << "uud"
                                        << "2";
    QTest::newRow("turn-on delay down to 0") << 4 << ""
                                             << "d"
                                             << "0";
    QTest::newRow("turn-on delay down at 0") << 4 << ""
                                             << "dd"
                                             << "0";
}

void TestMainWindow::spinnerArrows()
{
    QFETCH(int, spinner);
    QFETCH(QString, typed);
    QFETCH(QString, clicks);
    QFETCH(QString, shown);
    if (spinner == 4) {
        // The turn-on delay takes clicks only while intelligent turn-on is enabled.
        panel().comboBox(9).enabled = true;
        FormCorvaneTessor->render();
        pick(9, "Enable");
    }
    auto *edit = Program::mainChild<QLineEdit>(spinner == 3 ? "MaskEdit3" : "MaskEdit4");
    if (!typed.isEmpty()) {
        edit->selectAll();
        QTest::keyClicks(edit, typed);
    }
    auto *arrows = Program::mainChild<SpinnerArrows>(spinner == 3 ? "UpDown3" : "UpDown4");
    QCOMPARE(arrows->size(), QSize(16, 24));
    for (QChar c : clicks)
        Program::click(c == 'u' ? arrows->upArrow() : arrows->downArrow());
    QCOMPARE(edit->text(), shown);
    QCOMPARE(QString::fromStdString(panel().maskEdit(spinner).text), shown);
}

void TestMainWindow::titleGrowsWithRefusedCommands()
{
    // Makes the simulated UPS refuse commands, so that connecting to a real port still yields
    // refusals.
    m_program->ups.ups().faults.answerNK = true;
    const QString title = FormCorvaneTessor->windowTitle();
    Program::click(m_program->port(1));
    Program::click(m_program->button(1));
    // The refusal comes back through the event loop, some time after the click, hence the wait of
    // up to 3 seconds. The next check then requires the old title to be kept as the beginning of
    // the new one.
    QTRY_VERIFY_WITH_TIMEOUT(FormCorvaneTessor->windowTitle() != title, 3000);
    QVERIFY(FormCorvaneTessor->windowTitle().startsWith(title));
    QCOMPARE(FormCorvaneTessor->windowTitle(), QString::fromStdString(panel().Title));
    FormCorvaneTessor->close();
}

void TestMainWindow::messageBoxes_data()
{
    // The icon travels as int because the enum is compared as a number later. An empty details
    // string stands for a box without a reason.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("details");
    QTest::newRow("error") << "error"
                           << "Error" << int(QMessageBox::Critical) << "";
    QTest::newRow("error with details")
        << "error"
        << "Error" << int(QMessageBox::Critical) << "No such file or directory";
    QTest::newRow("message") << "message" << ApplicationTitle() << int(QMessageBox::NoIcon) << "";
    QTest::newRow("default error")
        << "default" << ApplicationTitle() << int(QMessageBox::Critical) << "";
}

void TestMainWindow::messageBoxes()
{
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QFETCH(int, icon);
    QFETCH(QString, details);

    QString seenCaption, seenText, seenDetails, seenBehindButton;
    // No QMessageBox icon has the value -1, whereas NoIcon is 0. Starting from 0 would let the
    // "message" row match even if the box had not been looked at.
    int seenIcon = -1;
    QList<QAbstractButton *> buttons;
    // The box blocks its caller in an event loop of its own, so the inspection is queued
    // beforehand and runs inside that loop. accept() comes last: it closes the box and lets the
    // call below return, without which the test would hang.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        seenCaption = box->windowTitle();
        seenText = box->text();
        seenIcon = box->icon();
        seenDetails = box->informativeText();
        seenBehindButton = box->detailedText();
        buttons = box->buttons();
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        box->accept();
    });
    QtMessageBoxes boxes;
    if (kind == "error")
        boxes.showError("Cannot initialize COM port", details.toStdString());
    else if (kind == "message")
        boxes.showMessage("Cannot initialize COM port");
    else
        boxes.showDefaultError("Cannot initialize COM port");

    QCOMPARE(seenCaption, caption);
    QCOMPARE(seenText, QString("Cannot initialize COM port"));
    QCOMPARE(seenIcon, icon);
    // The reason is in the box itself, not behind "Show Details...".
    QCOMPARE(seenDetails, details);
    QCOMPARE(seenBehindButton, QString());
    // Only the number of buttons is used at this point. They belong to the box, which may be gone
    // by now, so the pointers must not be followed.
    QCOMPARE(buttons.size(), 1);
}

void TestMainWindow::applicationTitle_data()
{
    // Taken together the rows fix the rule: the name is cut at the first dot, its first letter
    // keeps its case and the rest becomes lower case. "PELLIX.CONFIG.EXE" is cut to "PELLIX" and
    // gives "Pellix", while "pEllIX-Config.exe" gives "pellix-config".
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::newRow("program") << "pellix-config"
                             << "pellix-config";
    QTest::newRow("up to the first dot") << "PELLIX.CONFIG.EXE"
                                         << "Pellix";
    QTest::newRow("mixed case") << "pEllIX-Config.exe"
                                << "pellix-config";
    QTest::newRow("empty") << ""
                           << "";
}

void TestMainWindow::applicationTitle()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitleFor(file), title);
}

void TestMainWindow::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("where");
    // Each rectangle is x, y, width, height in the form's coordinates, whatever the widget's
    // parent is. Some overlaps are part of the layout: MaskEdit3 ends at 156 + 77 = 233 and
    // UpDown3 starts at 232, and Panel1 is 489 wide in a form of 488.
    const struct
    {
        const char *name;
        QRect where;
    } kLayout[] = {
        {"LMDSimpleLabel1", {8, 6, 225, 24}}, {"LMDSimpleLabel2", {236, 10, 131, 18}},
        {"RadioGroup1", {12, 40, 233, 81}},   {"LMDButton1", {252, 44, 106, 33}},
        {"LMDButton2", {252, 76, 106, 33}},   {"LMDButton3", {367, 44, 106, 33}},
        {"LMDButton4", {367, 76, 106, 33}},   {"MaskEdit1", {156, 132, 57, 22}},
        {"LMDButton6", {212, 132, 37, 22}},   {"MaskEdit2", {156, 164, 57, 22}},
        {"LMDButton7", {212, 164, 37, 22}},   {"MaskEdit3", {156, 196, 77, 22}},
        {"UpDown3", {232, 196, 16, 24}},      {"ComboBox1", {156, 228, 85, 22}},
        {"ComboBox2", {156, 260, 85, 22}},    {"ComboBox3", {156, 292, 85, 22}},
        {"ComboBox4", {405, 132, 82, 22}},    {"ComboBox5", {405, 164, 82, 22}},
        {"ComboBox6", {405, 196, 82, 22}},    {"ComboBox7", {405, 228, 82, 22}},
        {"ComboBox8", {405, 260, 82, 22}},    {"LMDButton5", {264, 290, 221, 29}},
        {"ComboBox9", {156, 353, 85, 22}},    {"MaskEdit4", {410, 353, 60, 22}},
        {"UpDown4", {470, 353, 16, 24}},      {"ComboBox10", {156, 410, 85, 22}},
        {"ComboBox14", {405, 410, 82, 22}},   {"ComboBox11", {405, 442, 82, 22}},
        {"ComboBox12", {156, 474, 85, 22}},   {"ComboBox13", {405, 474, 82, 22}},
        {"Panel1", {0, 0, 489, 505}},         {"StatusBar1", {0, 508, 488, 21}},
        {"StatusPanel0", {0, 0, 50, 0}},
    };
    for (const auto &row : kLayout)
        QTest::newRow(row.name) << QString(row.name) << row.where;
}

void TestMainWindow::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, where);
    QCOMPARE(FormCorvaneTessor->size(), QSize(488, 529));
    // Equal minimum and maximum sizes mean that the user can't resize the window, which the fixed
    // positions rely on.
    QCOMPARE(FormCorvaneTessor->minimumSize(), FormCorvaneTessor->maximumSize());
    auto *widget = FormCorvaneTessor->findChild<QWidget *>(name);
    QVERIFY(widget);
    if (name == "StatusPanel0") { // a panel of the status bar: only its width is given
        QCOMPARE(widget->width(), where.width());
        QCOMPARE(static_cast<QLabel *>(widget)->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        return;
    }
    // A widget's own pos() is relative to its parent, so nested controls have to be mapped to the
    // form before they can be compared with the table.
    const QPoint topLeft = widget->mapTo(FormCorvaneTessor, QPoint(0, 0));
    QCOMPARE(QRect(topLeft, widget->size()), where);
}

// The labels must end before the control they describe, or the text would
// run under it; they do in the font the layout was drawn for, unshrunk.
void TestMainWindow::labelsFitAndFonts()
{
    for (auto *label : FormCorvaneTessor->findChildren<QLabel *>()) {
        QWidget *control = label->buddy();
        // Labels without a buddy describe no control, so they have nothing to run under and are
        // left out of the font checks too.
        if (!control)
            continue;
        const int labelRight = label->mapTo(FormCorvaneTessor, QPoint(label->width(), 0)).x();
        const int controlLeft = control->mapTo(FormCorvaneTessor, QPoint(0, 0)).x();
        QVERIFY2(labelRight <= controlLeft,
                 qPrintable(QString("%1 ends at %2, its control starts at %3")
                                .arg(label->text())
                                .arg(labelRight)
                                .arg(controlLeft)));
        QCOMPARE(label->font().pixelSize(), 11);
        // QFontInfo reports the font that is really used. font().family() would merely repeat the
        // requested name, even where Qt had substituted another font.
        QCOMPARE(QFontInfo(label->font()).family(), QString("MS Sans Serif"));
    }
    const auto colourOf = [](const char *name) {
        // The colour the label paints with, whichever role that is.
        auto *label = Program::mainChild<QLabel>(name);
        return label->palette().color(label->foregroundRole());
    };
    QCOMPARE(colourOf("LMDSimpleLabel1"), QColor(Qt::blue));
    QCOMPARE(colourOf("Label19"), QColor(0x00, 0x00, 0x80));
    QCOMPARE(colourOf("Label18"), QColor(0x80, 0x00, 0x00));
    QVERIFY(Program::mainChild<QLabel>("Label20")->font().underline());
    QCOMPARE(m_program->button(5)->font().pixelSize(), 16);
}

void TestMainWindow::focusOrder()
{
    const QStringList expected = {
        "RadioGroup1Item0", // the port group is one stop: its checked (or first) entry
        "LMDButton1",       "LMDButton2", "LMDButton3", "LMDButton4", "MaskEdit1",
        "LMDButton6",       "MaskEdit2",  "LMDButton7", "MaskEdit3",  "ComboBox1",
        "ComboBox2",        "ComboBox3",  "ComboBox4",  "ComboBox5",  "ComboBox6",
        "ComboBox7",        "ComboBox8",  "LMDButton5", "ComboBox9",  "MaskEdit4",
        "ComboBox10",       "ComboBox11", "ComboBox12", "ComboBox13", "ComboBox14"};
    QStringList chain;
    QWidget *widget = Program::mainChild(qPrintable(expected.front()));
    do {
        // Counts a widget as a stop if Tab can reach it and it has a name. One whose focus proxy
        // is a line edit hands its focus on and is no stop of its own.
        if (widget->focusPolicy() & Qt::TabFocus && !widget->objectName().isEmpty() &&
            !qobject_cast<QLineEdit *>(widget->focusProxy()))
            chain << widget->objectName();
        // The focus chain is a ring, so the walk ends on coming back to the first port. The limit
        // of 60 bounds it well above the 26 names expected.
        widget = widget->nextInFocusChain();
    } while (chain.size() < 60 && widget != Program::mainChild("RadioGroup1Item0"));
    QCOMPARE(chain, expected);
    for (auto *arrows : FormCorvaneTessor->findChildren<SpinnerArrows *>()) {
        // Without focus of their own, the arrows add no Tab stops and a click on them doesn't take
        // the focus away from where the user was typing.
        QCOMPARE(arrows->upArrow()->focusPolicy(), Qt::NoFocus);
        QCOMPARE(arrows->downArrow()->focusPolicy(), Qt::NoFocus);
    }
}

// What a screen reader says for a control. A choice box reports its text as
// its name on some platforms, so what names it there is the label it is
// "labelled by" and the name of its edit field.
static QString spokenName(QWidget *control)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
    if (auto *box = qobject_cast<QComboBox *>(control)) {
        const auto labels = accessible->relations(QAccessible::Label);
        const QString field =
            QAccessible::queryAccessibleInterface(box->lineEdit())->text(QAccessible::Name);
        // A missing, doubled or mismatched label gives an empty name, which the caller's isEmpty()
        // check reports with the control's object name. The size is tested first, so front() is
        // not reached on an empty list.
        if (labels.size() != 1 || labels.front().first->text(QAccessible::Name) != field)
            return QString();
        return field;
    }
    return accessible->text(QAccessible::Name);
}

void TestMainWindow::accessibleNamesTellControlsApart()
{
    std::set<QString> names;
    QList<QWidget *> controls;
    for (auto *w : FormCorvaneTessor->findChildren<QLineEdit *>())
        if (!qobject_cast<QComboBox *>(w->parentWidget()))
            controls << w;
    for (auto *w : FormCorvaneTessor->findChildren<QComboBox *>())
        controls << w;
    for (auto *w : FormCorvaneTessor->findChildren<QAbstractButton *>())
        controls << w;
    // Four edit boxes, 14 choice boxes, 7 push buttons, 4 ports and 4 arrows, 33 in total. A
    // control added to the form has to be counted here, which keeps the name checks from quietly
    // passing it by.
    QCOMPARE(controls.size(), 4 + 14 + 7 + 4 + 4); // spinner arrows included

    for (QWidget *control : controls) {
        const QString name = spokenName(control);
        QVERIFY2(!name.isEmpty(), qPrintable(control->objectName()));
        // insert() returns false in second when the set already holds the name, so two controls
        // that would be read alike fail here.
        QVERIFY2(names.insert(name).second,
                 qPrintable("read twice: " + name + " (" + control->objectName() + ")"));
    }
    QCOMPARE(spokenName(Program::mainChild("MaskEdit1")), QString("Upper limit of input voltage"));
    QCOMPARE(spokenName(m_program->combo(5)), QString("Mute alarm"));
    QVERIFY(spokenName(m_program->combo(10)).contains("commercial power"));
    QVERIFY(spokenName(m_program->combo(13)).contains("battery"));
    QCOMPARE(Program::mainChild<QLabel>("Label18")->text(), QString("Shutdown when overload"));
    auto *delay = Program::mainChild<SpinnerArrows>("UpDown3");
    QCOMPARE(spokenName(delay->upArrow()), QString("Time delay to shutdown UPS up"));
    QCOMPARE(spokenName(delay->downArrow()), QString("Time delay to shutdown UPS down"));
    QCOMPARE(m_program->button(6)->text(), QString("Set..."));
    // The visible "Set..." doesn't say what is set, so the spoken name has to carry the limit it
    // belongs to.
    QVERIFY(spokenName(m_program->button(6)).contains("upper", Qt::CaseInsensitive));
    QCOMPARE(spokenName(Program::mainChild("StatusBar1")), QString("Status: "));
}

// A screen reader meets each pair of arrows as one spin button with the
// spinner's position and range, named as the edit box beside it; its value
// and its increase and decrease actions move the spinner as clicks do.
void TestMainWindow::spinnersAreSpinButtons()
{
    const struct
    {
        int n;
        const char *name;
        const char *edit;
        QString label;
        int minimum;
        int maximum;
    } kSpinners[] = {{3, "UpDown3", "MaskEdit3", "Time delay to shutdown UPS", 1, 600},
                     {4, "UpDown4", "MaskEdit4", "turn on delay time (0-4000 sec)", 0, 4000}};
    // The turn-on delay moves only while intelligent turn-on is enabled.
    panel().comboBox(9).enabled = true;
    FormCorvaneTessor->render();
    pick(9, "Enable");
    for (const auto &spinner : kSpinners) {
        auto *arrows = Program::mainChild<SpinnerArrows>(spinner.name);
        auto *edit = Program::mainChild<QLineEdit>(spinner.edit);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(arrows);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::SpinBox);
        QCOMPARE(accessible->text(QAccessible::Name), spinner.label);
        QCOMPARE(accessible->text(QAccessible::Name),
                 QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name));
        QAccessibleValueInterface *value = accessible->valueInterface();
        QVERIFY(value);
        // Both spinners start at 1, also the turn-on delay, whose minimum is 0. The steps below
        // follow from that: a click gives 2, the increase action 3 and the decrease action 2
        // again.
        QCOMPARE(value->currentValue().toInt(), 1);
        QCOMPARE(value->minimumValue().toInt(), spinner.minimum);
        QCOMPARE(value->maximumValue().toInt(), spinner.maximum);

        Program::click(arrows->upArrow());
        QCOMPARE(value->currentValue().toInt(), 2);
        QCOMPARE(accessible->text(QAccessible::Value), QString("2"));
        QAccessibleActionInterface *actions = accessible->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
        actions->doAction(QAccessibleActionInterface::increaseAction());
        QCOMPARE(value->currentValue().toInt(), 3);
        QCOMPARE(edit->text(), QString("3"));
        actions->doAction(QAccessibleActionInterface::decreaseAction());
        QCOMPARE(edit->text(), QString("2"));
        // A value written is reached by clicks and held within the range.
        value->setCurrentValue(57);
        QCOMPARE(panel().upDown(spinner.n).position, 57);
        QCOMPARE(edit->text(), QString("57"));
        // Past the end by 100: 700 is held at 600 for the first spinner and 4100 at 4000 for the
        // second.
        value->setCurrentValue(spinner.maximum + 100);
        QCOMPARE(value->currentValue().toInt(), spinner.maximum);
        QCOMPARE(edit->text(), QString::number(spinner.maximum));
    }

    // A disabled spinner neither moves nor writes.
    pick(9, "Disable");
    QAccessibleInterface *turnOn =
        QAccessible::queryAccessibleInterface(Program::mainChild("UpDown4"));
    QVERIFY(turnOn->state().disabled);
    turnOn->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    turnOn->valueInterface()->setCurrentValue(7);
    QCOMPARE(turnOn->valueInterface()->currentValue().toInt(), 4000);
    QCOMPARE(panel().upDown(4).position, 4000);
    QCOMPARE(Program::mainChild<QLineEdit>("MaskEdit4")->text(), QString("4000"));
}

// Supplies main() with a QApplication, which widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in a .cpp; without it the class would have no meta-object
// code to link.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
