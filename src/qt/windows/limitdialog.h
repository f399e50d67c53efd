// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <array>

#include "core/panel/limittables.h"

class QPushButton;
class QRadioButton;

namespace pellix {

// What the upper- and lower-limit dialogs share: four percentage choices for
// the nominal voltage chosen at start-up, OK writing the volts of the chosen
// one into the limit box of the configuration window, Cancel and OK leaving
// nothing selected for the next show. The close box writes nothing and keeps
// the choice.
class LimitDialog : public QDialog
{
    Q_OBJECT

public:
    // Who calls these: the OK and Cancel buttons.
    void LMDButton1Click();
    void LMDButton2Click();

protected:
    // `maskEdit` is the number of the configuration window's box OK writes.
    LimitDialog(LimitKind kind, int maskEdit, QWidget *parent);

    // Called by the subclass once its Designer layout is set up.
    void attach(std::array<QRadioButton *, 4> choices, QPushButton *ok, QPushButton *cancel,
                int width, int height, const QString &title);

    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void clearSelection();

    LimitKind m_kind;
    int m_maskEdit;
    std::array<QRadioButton *, 4> m_choices{};
};

} // namespace pellix
