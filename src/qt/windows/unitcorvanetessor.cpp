// SPDX-License-Identifier: GPL-3.0-or-later
#include "unitcorvanetessor.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

#include "core/codec/escapedbytes.h"
#include "core/panel/savecheck.h"
#include "core/registers/identification.h"
#include "qt/windows/spinnerarrows.h"
#include "qt/windows/windowkeys.h"
#include "qt/windows/windowlook.h"
#include "ui_unitcorvanetessor.h"

namespace pellix {

namespace {

constexpr int kClientWidth = 488;
constexpr int kClientHeight = 529;
constexpr int kStatusBarHeight = 21;
constexpr int kStatusCaptionWidth = 50;

const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kNavy(0x00, 0x00, 0x80);
const QColor kMaroon(0x80, 0x00, 0x00);

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

void underline(QWidget *widget)
{
    QFont font = widget->font();
    font.setUnderline(true);
    widget->setFont(font);
}

// A key that puts text into an edit field or takes it out again; shortcuts,
// moves and the list's own keys (arrows, Return, Escape) are not typing.
bool isTyping(const QKeyEvent &key)
{
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete)
        return true;
    const QString text = key.text();
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

// The identification as the UPS sent it, one Latin-1 character per byte,
// its control characters (C0, DEL and C1) as \xHH so that no line break or
// escape shapes the note; a device that sends a long line is cut short.
QString shownIdentification(const std::string &bytes)
{
    constexpr std::size_t kShownBytes = 80;
    const std::string shown =
        EscapedBytes(std::string_view(bytes).substr(0, kShownBytes),
                     [](unsigned char c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); });
    return QString::fromLatin1(shown.data(), static_cast<qsizetype>(shown.size())) +
           (bytes.size() > kShownBytes ? QStringLiteral("...") : QString());
}

} // namespace

TFormCorvaneTessor::TFormCorvaneTessor(PortNames ports, MessageBoxes *boxes, QWidget *parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::TFormCorvaneTessor>()),
      m_boxes(*this, boxes ? *boxes : m_ownBoxes), m_host(m_panel, m_boxes, std::move(ports))
{
    // The window's size, colours and font before its controls are made:
    // each control takes them from the window as it is made, instead of
    // every one being told of a change afterwards.
    MakeFixedWindow(*this, kClientWidth, kClientHeight);
    setFont(SansSerifFont(11));
    m_ui->setupUi(this);
    applyLook();
    connectWidgets();
    FormCreate();
    render();
}

TFormCorvaneTessor::~TFormCorvaneTessor()
{
    // Nothing may leave on the line once the window is gone, however it went.
    m_host.link().shutdown();
}

void TFormCorvaneTessor::FormCreate()
{
    InitMainWindow();
}

void TFormCorvaneTessor::InitMainWindow()
{
    m_panel.Title = std::string(kMainTitle);
    m_hexTool = std::make_unique<HexToolLifetime>();
}

// Who calls this: closeEvent, whichever way the window is closed (close box,
// system menu, DisConnect).
void TFormCorvaneTessor::FormClose()
{
    m_host.link().shutdown();
    m_hexTool.reset();
    // Whoever owns the windows closes the nominal-voltage dialog on this: it
    // is the application's main window, and closing it, hidden as it is,
    // ends the program.
    emit formClosed();
}

void TFormCorvaneTessor::closeForSignal()
{
    if (!m_closingForSignal && m_host.saveUnderway()) {
        m_closingForSignal = true;
        connect(
            &m_host, &LinkHost::stoppedAfterSave, this, [this] { FormClose(); },
            Qt::SingleShotConnection);
        m_host.stopAfterSave();
        return;
    }
    FormClose();
}

void TFormCorvaneTessor::closeEvent(QCloseEvent *event)
{
    // Edits the UPS does not hold would be gone with the program.
    if (m_panel.unsavedEdits() && !m_boxes.confirm(kDiscardOnCloseQuestion)) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TFormCorvaneTessor::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shownBefore) {
        m_shownBefore = true;
        CentreOnScreen(*this);
    }
}

void TFormCorvaneTessor::applyLook()
{
    m_ui->centralWidget->setAutoFillBackground(false);

    auto &ui = *m_ui;
    // In bold 19-pixel Arial the first title takes 263 pixels, more than the
    // 225 its box has before the second title starts: both are kept within
    // their boxes rather than drawn over each other.
    for (const FittedTitle &fitted : kFittedTitles) {
        auto *title = findChild<QLabel *>(QString::fromLatin1(fitted.name));
        QFont font = ArialFont(fitted.pixels, true);
        if (fitted.stretch != QFont::AnyStretch)
            font.setStretch(fitted.stretch);
        // One measuring, in the font the title is drawn in anyway: where the
        // system gives another face than the one the sizes were fitted in,
        // the fit is made here instead.
        if (QFontMetrics(font).horizontalAdvance(title->text()) > title->width())
            font = FittedFont(ArialFont(fitted.laidOutPixels, true), title->text(), title->width());
        title->setFont(font);
        setTextColour(title, kBlue);
    }
    for (int n = 1; n <= 4; ++n)
        buttonWidget(n)->setFont(ArialFont(13));
    ui.LMDButton5->setFont(ArialFont(16, true));
    ui.Label12->setFont(ArialFont(11, true));
    for (QLabel *label : {ui.Label19, ui.Label15, ui.Label21})
        setTextColour(label, kNavy);
    for (QLabel *label : {ui.Label20, ui.Label16, ui.Label17, ui.Label18})
        setTextColour(label, kMaroon);
    underline(ui.Label19);
    underline(ui.Label20);
    // Labels size themselves to their text.
    for (QLabel *label : ui.centralWidget->findChildren<QLabel *>(
             QRegularExpression(QStringLiteral("^Label\\d+$"))))
        label->adjustSize();

    for (int n = 1; n <= 14; ++n) {
        QComboBox *box = comboBoxWidget(n);
        for (const std::string &entry : m_panel.comboBox(n).entries)
            box->addItem(qs(entry));
        // The edit field reports exactly what is typed: no completion (a
        // ChoiceComboBox has no completer), no insertion, and no matching of
        // typed text against the list when the field loses focus or takes
        // Return (only picking selects).
        box->lineEdit()->setAccessibleName(box->accessibleName());
        box->setInsertPolicy(QComboBox::NoInsert);
        disconnect(box->lineEdit(), &QLineEdit::editingFinished, box, nullptr);
        disconnect(box->lineEdit(), &QLineEdit::returnPressed, box, nullptr);
    }
    ui.UpDown3->setSpinnerName(ui.Label3->text());
    ui.UpDown4->setSpinnerName(ui.Label14->text());
    UseSpinnerKeys(*ui.MaskEdit3, *ui.UpDown3);
    UseSpinnerKeys(*ui.MaskEdit4, *ui.UpDown4);

    m_portButtons = new QButtonGroup(this);
    const QList<QRadioButton *> ports = {ui.RadioGroup1Item0, ui.RadioGroup1Item1,
                                         ui.RadioGroup1Item2, ui.RadioGroup1Item3};
    for (int i = 0; i < ports.size(); ++i)
        m_portButtons->addButton(ports[i], i);
    describePorts();

    ui.StatusBar1->setFixedHeight(kStatusBarHeight);
    ui.StatusBar1->setSizeGripEnabled(false);
    m_statusCaption = new QLabel(qs(std::string(PanelModel::kStatusPanel0)), ui.StatusBar1);
    m_statusCaption->setObjectName(QStringLiteral("StatusPanel0"));
    m_statusCaption->setAlignment(Qt::AlignCenter);
    m_statusCaption->setFixedWidth(kStatusCaptionWidth);
    m_statusCaption->setFrameShape(QFrame::Panel);
    m_statusCaption->setFrameShadow(QFrame::Sunken);
    m_statusText = new QLabel(ui.StatusBar1);
    m_statusText->setObjectName(QStringLiteral("StatusPanel1"));
    m_statusText->setFrameShape(QFrame::Panel);
    m_statusText->setFrameShadow(QFrame::Sunken);
    // The rest of the bar, whatever its text asks for. (An empty label asks
    // the font's average character width, which the bitmap "MS Sans Serif"
    // gives as hundreds of pixels.)
    m_statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui.StatusBar1->addWidget(m_statusCaption);
    ui.StatusBar1->addWidget(m_statusText, 1);
    UseClassicKeys(*this);
    SharpenTexts(*this);
}

// Which device each COM choice opens, for the pointer and for screen
// readers: "COM 1" alone does not say which adapter that is.
void TFormCorvaneTessor::describePorts()
{
    for (QAbstractButton *port : m_portButtons->buttons()) {
        const int n = m_portButtons->id(port) + 1;
        const QString device = m_host.port().deviceFor(n);
        const QString about = m_host.port().descriptionFor(n);
        const QString shown = device.isEmpty() ? QStringLiteral("no device") : device;
        port->setToolTip(about.isEmpty() ? shown : shown + QLatin1Char('\n') + about);
        port->setAccessibleDescription(about.isEmpty() ? shown
                                                       : shown + QStringLiteral(", ") + about);
    }
}

void TFormCorvaneTessor::setPortRescan(PortRescan rescan)
{
    m_portRescan = std::move(rescan);
}

// Who calls this: the COM choices and Connect, before the port is opened.
void TFormCorvaneTessor::refreshPorts()
{
    if (!m_portRescan)
        return;
    m_host.port().setPortNames(m_portRescan(m_host.port().portNames()));
    describePorts();
}

void TFormCorvaneTessor::connectWidgets()
{
    auto &ui = *m_ui;
    connect(ui.LMDButton1, &QPushButton::clicked, this, &TFormCorvaneTessor::LMDButton1Click);
    connect(ui.LMDButton2, &QPushButton::clicked, this, &TFormCorvaneTessor::LMDButton2Click);
    connect(ui.LMDButton3, &QPushButton::clicked, this, &TFormCorvaneTessor::LMDButton3Click);
    connect(ui.LMDButton4, &QPushButton::clicked, this, &TFormCorvaneTessor::LMDButton4Click);
    connect(ui.LMDButton5, &QPushButton::clicked, this, &TFormCorvaneTessor::LMDButton5Click);
    connect(ui.LMDButton6, &QPushButton::clicked, this, &TFormCorvaneTessor::LMDButton6Click);
    connect(ui.LMDButton7, &QPushButton::clicked, this, &TFormCorvaneTessor::LMDButton7Click);

    // Toggled, not clicked: arrow keys and a screen reader's toggle action
    // check a port without a click. The group's signals are blocked while
    // the window renders, so only the user's choice arrives here.
    connect(m_portButtons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (!checked)
            return;
        refreshPorts();
        m_panel.userSelectPort(id);
        render();
    });
    // A click on the choice already made checks nothing new, but the user
    // may have just plugged the adapter in.
    connect(m_portButtons, &QButtonGroup::idClicked, this, [this] { refreshPorts(); });
    // textChanged, not textEdited: text also reaches a box without key
    // presses (assistive technology writes a whole text at once), and the
    // model must hold whatever the box shows. render() blocks the signal, so
    // what arrives here never comes from the program.
    for (int n = 1; n <= 4; ++n) {
        connect(maskEditWidget(n), &QLineEdit::textChanged, this, [this, n](const QString &text) {
            m_panel.userEditText(n, text.toStdString());
            render();
        });
    }
    for (int n = 1; n <= 14; ++n) {
        QComboBox *box = comboBoxWidget(n);
        connect(box, &QComboBox::activated, this, [this, n](int index) {
            m_listClosedBy = nullptr;
            m_panel.userPickEntry(n, index);
            render();
        });
        connect(box->lineEdit(), &QLineEdit::textChanged, this,
                [this, n](const QString &text) { takeChoiceText(n, text); });
        box->view()->installEventFilter(this);
    }
    for (int n : {3, 4}) {
        // Each click runs the spinner rule; past a bound the clicks that are
        // left change nothing, as clicks on the arrow there do not.
        connect(upDownWidget(n), &SpinnerArrows::arrowClicked, this,
                [this, n](bool up, int clicks) {
                    for (int i = 0; i < clicks; ++i)
                        if (!m_panel.userClickSpinner(n, up))
                            break;
                    render();
                });
    }

    // Every tick, data notice and lost device the link has handled.
    connect(&m_host, &LinkHost::changed, this, [this] { render(); });
}

// Who calls this: the window's event filter, installed on the controls' inner widgets
// (the drop-down lists of the choice boxes).
bool TFormCorvaneTessor::eventFilter(QObject *watched, QEvent *event)
{
    for (int n = 1; n <= 14; ++n)
        if (watched == comboBoxWidget(n)->view())
            return handleListEvent(n, event);
    return QMainWindow::eventFilter(watched, event);
}

// While a choice box's list is open the keyboard goes to the list, which on
// its own would only highlight an entry and leave the box as it was. Typing
// goes to the edit field instead, as with the list closed; takeChoiceText
// then selects the first entry that begins with the text.
bool TFormCorvaneTessor::handleListEvent(int n, QEvent *event)
{
    QComboBox *box = comboBoxWidget(n);
    switch (event->type()) {
    case QEvent::Show:
        m_listUntyped = box;
        break;
    case QEvent::Hide:
        // The list hides before the box shows the entry picked from it.
        m_listClosedBy = box;
        QTimer::singleShot(0, this, [this] { m_listClosedBy = nullptr; });
        break;
    case QEvent::KeyPress:
        if (isTyping(*static_cast<QKeyEvent *>(event))) {
            typeIntoField(box, event);
            return true;
        }
        break;
    case QEvent::InputMethod:
        typeIntoField(box, event);
        return true;
    default:
        break;
    }
    return false;
}

void TFormCorvaneTessor::typeIntoField(QComboBox *box, QEvent *event)
{
    // The first thing typed into a list just opened replaces the whole
    // text, as in a field the user has tabbed into.
    if (m_listUntyped == box) {
        m_listUntyped = nullptr;
        box->lineEdit()->selectAll();
    }
    QCoreApplication::sendEvent(box->lineEdit(), event);
}

// Who calls this: the edit field of ComboBox<n>, whenever its text changed
// outside render(): typed, pasted, written by assistive technology, or put
// there by the box itself for an entry the user picked.
void TFormCorvaneTessor::takeChoiceText(int n, const QString &text)
{
    QComboBox *box = comboBoxWidget(n);
    const int shown = box->currentIndex();
    // A pick changes the box's own selection first and then shows the
    // entry's text; a pick of the entry already selected only shows its text
    // again, right after the list closed. Either way `activated` follows
    // and hands the model the pick; taking the text first would make it a
    // typed one for a moment and run the box's rule twice.
    const bool pickOnItsWay = shown != m_panel.comboBox(n).index ||
                              (box == m_listClosedBy && shown >= 0 && text == box->itemText(shown));
    if (pickOnItsWay)
        return;
    m_panel.userTypeText(n, text.toStdString(),
                         box->view()->isVisible() ? ChoiceList::Open : ChoiceList::Closed);
    render();
}

// What the ending the status line shows means for the user and what to
// check, for the status panel's tooltip and screen readers; empty for any
// but a read or save the UPS did not answer and an out-of-step read.
QString TFormCorvaneTessor::statusHelp()
{
    const std::string &identification = m_host.link().registers().ModelReply;
    // The model box's words are fixed; what the unit said goes here. It
    // leaves the status line as the read had it, so this outcome is not the
    // status line's.
    if (const auto &last = m_host.link().lastOutcome(); last && last->ending == Ending::WrongModel)
        return QStringLiteral("The unit identified as \"%1\".")
            .arg(shownIdentification(identification));
    const auto &shown = m_host.link().statusOutcome();
    if (!shown)
        return {};
    // The limit choices stay those of the voltage chosen at start; a unit
    // that names another is told, as its limits may lie outside them.
    if (shown->ending == Ending::ReadDone || shown->ending == Ending::ReadRefused) {
        const auto named = NominalVoltageOf(identification);
        if (named && m_nominalVoltage != 0 && *named != m_nominalVoltage)
            return QStringLiteral("The UPS names %1 V (%2); the limit choices are those of %3 V "
                                  "chosen at start.")
                .arg(*named)
                .arg(shownIdentification(identification))
                .arg(m_nominalVoltage);
        return {};
    }
    if (UpsDidNotAnswer(*shown)) {
        // The port the read went out on, whatever is chosen now.
        const int n = m_host.port().portNumber();
        const QString device = m_host.port().deviceFor(n);
        const QString port = n >= 1 ? QStringLiteral("COM %1").arg(n) : QStringLiteral("the port");
        return QStringLiteral(
                   "The UPS did not answer on %1%2. Check that:\n"
                   "- the UPS is switched on and is a Pellix Sine, Corvane or Tessor;\n"
                   "- the serial cable is plugged in firmly at both ends;\n"
                   "- %1 is the port the cable is on (point at the COM choices to see their "
                   "devices);\n"
                   "then press Connect again.")
            .arg(port, device.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(device));
    }
    if (shown->ending == Ending::ReadOutOfStep)
        return QStringLiteral("The UPS's answers did not pair up with the questions sent, so some "
                              "values shown may belong to another setting: press Read Config "
                              "again before you change or save anything.");
    return {};
}

void TFormCorvaneTessor::LMDButton1Click()
{
    refreshPorts();
    m_host.link().LMDButton1Click();
    render();
}

void TFormCorvaneTessor::LMDButton2Click()
{
    close();
}

void TFormCorvaneTessor::LMDButton3Click()
{
    m_host.link().LMDButton3Click();
    render();
}

void TFormCorvaneTessor::LMDButton4Click()
{
    m_host.link().LMDButton4Click(m_nominalVoltage);
    render();
}

void TFormCorvaneTessor::LMDButton5Click()
{
    m_host.link().LMDButton5Click(m_nominalVoltage);
    render();
}

void TFormCorvaneTessor::LMDButton6Click()
{
    chooseLimit(m_upperLimit, 1);
}

void TFormCorvaneTessor::LMDButton7Click()
{
    chooseLimit(m_lowerLimit, 2);
}

void TFormCorvaneTessor::setLimitDialogs(LimitDialog *upper, LimitDialog *lower)
{
    m_upperLimit = upper;
    m_lowerLimit = lower;
}

// Who calls this: the two "Set..." buttons, with the limit box their dialog
// fills.
void TFormCorvaneTessor::chooseLimit(LimitDialog *dialog, int maskEdit)
{
    const std::optional<std::string> chosen = dialog ? dialog->choose() : std::nullopt;
    // The user's choice, made in the dialog rather than typed: an edit all
    // the same.
    if (chosen && m_panel.maskEdit(maskEdit).text != *chosen) {
        m_panel.maskEdit(maskEdit).text = *chosen;
        m_panel.markEdited();
    }
    render();
}

void TFormCorvaneTessor::RenderingBoxes::showError(const std::string &message,
                                                   const std::string &details)
{
    m_window.render();
    m_target.showError(message, details);
}

void TFormCorvaneTessor::RenderingBoxes::showMessage(const std::string &message)
{
    m_window.render();
    m_target.showMessage(message);
}

void TFormCorvaneTessor::RenderingBoxes::showDefaultError(const std::string &message)
{
    m_window.render();
    m_target.showDefaultError(message);
}

bool TFormCorvaneTessor::RenderingBoxes::confirm(const std::string &message)
{
    m_window.render();
    return m_target.confirm(message);
}

QLineEdit *TFormCorvaneTessor::maskEditWidget(int n) const
{
    QLineEdit *edits[] = {m_ui->MaskEdit1, m_ui->MaskEdit2, m_ui->MaskEdit3, m_ui->MaskEdit4};
    return edits[n - 1];
}

QComboBox *TFormCorvaneTessor::comboBoxWidget(int n) const
{
    QComboBox *boxes[] = {m_ui->ComboBox1,  m_ui->ComboBox2,  m_ui->ComboBox3,  m_ui->ComboBox4,
                          m_ui->ComboBox5,  m_ui->ComboBox6,  m_ui->ComboBox7,  m_ui->ComboBox8,
                          m_ui->ComboBox9,  m_ui->ComboBox10, m_ui->ComboBox11, m_ui->ComboBox12,
                          m_ui->ComboBox13, m_ui->ComboBox14};
    return boxes[n - 1];
}

SpinnerArrows *TFormCorvaneTessor::upDownWidget(int n) const
{
    return n == 3 ? m_ui->UpDown3 : m_ui->UpDown4;
}

QPushButton *TFormCorvaneTessor::buttonWidget(int n) const
{
    QPushButton *buttons[] = {m_ui->LMDButton1, m_ui->LMDButton2, m_ui->LMDButton3,
                              m_ui->LMDButton4, m_ui->LMDButton5, m_ui->LMDButton6,
                              m_ui->LMDButton7};
    return buttons[n - 1];
}

} // namespace pellix
