// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

#include "qt/windows/qtmessageboxes.h"

class QButtonGroup;

namespace Ui {
class TFormNormalInputVoltage;
}

namespace pellix {

// "INPUT VOLTAGE": the first window the user sees, and the application's
// main window. OK stores the nominal voltage and hands it on, for whoever owns
// the windows to show the configuration window; Cancel, the close box or
// Escape end the program, and so does closing it while hidden (done when the
// configuration window closes). OK with no voltage chosen asks first whether
// to go on without one.
class TFormNormalInputVoltage : public QDialog
{
    Q_OBJECT

public:
    // `boxes` replaces the dialog's own question box (tests use it so no box
    // blocks them); the dialog does not own it.
    explicit TFormNormalInputVoltage(MessageBoxes *boxes = nullptr, QWidget *parent = nullptr);
    ~TFormNormalInputVoltage() override;

    // 0 until OK, then 100, 110, 220, 230 or 240 (0 again if nothing was chosen).
    std::uint8_t NominalVoltage = 0;

    // Who calls these: the OK and Cancel buttons.
    void LMDButton1Click();
    void LMDButton2Click();

    void reject() override;

signals:
    // Emitted by OK, before the dialog hides: `NominalVoltage` as now stored.
    void voltageChosen(std::uint8_t volts);
    // Emitted once, when the dialog has closed: the program ends with it.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void finish();

    std::unique_ptr<Ui::TFormNormalInputVoltage> m_ui;
    QButtonGroup *m_voltages = nullptr;
    bool m_finished = false;
    QtMessageBoxes m_ownBoxes;
    MessageBoxes &m_boxes;
};

} // namespace pellix
