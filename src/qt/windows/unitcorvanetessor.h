// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/codec/unithextools.h"
#include "core/link/portnames.h"
#include "core/link/upslink.h"
#include "core/panel/panelmodel.h"
#include "qt/serial/linkhost.h"
#include "qt/windows/limitdialog.h"
#include "qt/windows/qtmessageboxes.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {
class TFormCorvaneTessor;
}

namespace pellix {

class SpinnerArrows;

// The main window's two titles in bold Arial, as laid out, and the font each
// is drawn in so that it stays within its box: the fit (FittedFont) made
// once, in the Arial face the windows use, and kept here rather than
// searched for at every start (each step of the search loads a font). A
// stretch of 0 leaves the width as the face has it.
struct FittedTitle
{
    const char *name;
    int laidOutPixels;
    int pixels;
    int stretch;
};
inline constexpr std::array kFittedTitles = {
    FittedTitle{"LMDSimpleLabel1", 19, 18, 88},
    FittedTitle{"LMDSimpleLabel2", 13, 13, 0},
};

// The main configuration window. The panel model is the one source of truth:
// every slot turns the user's act into one call on the model or the link and
// then re-renders the whole window from the model, with the widgets' signals
// blocked while it does, so nothing the program sets runs a rule.
class TFormCorvaneTessor : public QMainWindow
{
    Q_OBJECT

public:
    // `boxes` replaces the window's own message boxes (tests use it so no box
    // blocks them); the window does not own it.
    explicit TFormCorvaneTessor(PortNames ports, MessageBoxes *boxes = nullptr,
                                QWidget *parent = nullptr);
    ~TFormCorvaneTessor() override;

    PanelModel &panel() { return m_panel; }
    UpsLink &link() { return m_host.link(); }

    // Makes every widget show exactly what the model holds.
    void render();

    // Who calls this: whoever owns the windows, with the nominal voltage the
    // user chose at start-up (0: none), for Save Config's model check and the
    // factory defaults.
    void setNominalVoltage(std::uint8_t volts) { m_nominalVoltage = volts; }
    // The dialogs the two "Set..." buttons open; without them (the default)
    // the buttons open nothing. The window does not own them.
    void setLimitDialogs(LimitDialog *upper, LimitDialog *lower);

    // How to find again what COM 1..4 stand for, from what they stand for
    // now; asked whenever the user picks a COM choice or presses Connect, so
    // an adapter plugged in after start is found. Without one (the default)
    // the ports stay as given.
    using PortRescan = std::function<PortNames(const PortNames &)>;
    void setPortRescan(PortRescan rescan);

    // Who calls these: the buttons of the window.
    void LMDButton1Click();
    void LMDButton2Click();
    void LMDButton3Click();
    void LMDButton4Click();
    void LMDButton5Click();
    void LMDButton6Click();
    void LMDButton7Click();

    // Who calls this: main, on SIGINT, SIGTERM or SIGHUP. Closes as
    // DisConnect does, without asking about edits (no one is there to
    // answer); a save that has begun sends its remaining set commands first,
    // and a second call closes at once.
    void closeForSignal();

signals:
    // Emitted by FormClose, the link shut down: the program ends with it.
    void formClosed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shows the link's boxes with the window brought up to date first, so a
    // status text set just before a box is visible while the box is open.
    class RenderingBoxes : public MessageBoxes
    {
    public:
        RenderingBoxes(TFormCorvaneTessor &window, MessageBoxes &target)
            : m_window(window), m_target(target)
        {
        }
        void showError(const std::string &message, const std::string &details) override;
        void showMessage(const std::string &message) override;
        void showDefaultError(const std::string &message) override;
        bool confirm(const std::string &message) override;

    private:
        TFormCorvaneTessor &m_window;
        MessageBoxes &m_target;
    };

    void FormCreate();
    void InitMainWindow();
    void FormClose();

    void applyLook();
    void chooseLimit(LimitDialog *dialog, int maskEdit);
    void connectWidgets();
    void refreshPorts();
    void describePorts();
    QString statusHelp();
    void renderComboBox(int n);
    void takeChoiceText(int n, const QString &text);
    bool handleListEvent(int n, QEvent *event);
    void typeIntoField(QComboBox *box, QEvent *event);

    // Every control with the enabled state the model gives it.
    std::vector<std::pair<QWidget *, bool>> controlStates() const;
    void parkFocusOffDisabledControls();
    void returnParkedFocus();

    QLineEdit *maskEditWidget(int n) const;
    QComboBox *comboBoxWidget(int n) const;
    SpinnerArrows *upDownWidget(int n) const;
    QPushButton *buttonWidget(int n) const;

    std::unique_ptr<Ui::TFormCorvaneTessor> m_ui;
    QButtonGroup *m_portButtons = nullptr;
    QLabel *m_statusCaption = nullptr;
    QLabel *m_statusText = nullptr;
    bool m_shownBefore = false;
    bool m_closingForSignal = false; // closeForSignal() waits for a save
    // The choice box whose list has just closed, until the event loop runs
    // again: a pick from that list is still on its way.
    QComboBox *m_listClosedBy = nullptr;
    // The choice box whose list has opened with nothing typed into it yet.
    QComboBox *m_listUntyped = nullptr;
    // Where the keyboard focus was when render() moved it off a control it
    // was disabling; it goes back there once that control is enabled again.
    QPointer<QWidget> m_parkedFocus;
    PortRescan m_portRescan;
    std::uint8_t m_nominalVoltage = 0;
    QPointer<LimitDialog> m_upperLimit;
    QPointer<LimitDialog> m_lowerLimit;

    PanelModel m_panel;
    QtMessageBoxes m_ownBoxes;
    RenderingBoxes m_boxes;
    // The port (ComPort1), the timer (Timer1) and the link between them.
    LinkHost m_host;
    std::unique_ptr<HexToolLifetime> m_hexTool;
};

} // namespace pellix
