// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/panel/limittables.h"

class QPushButton;
class QRadioButton;

namespace pellix {

// What the upper- and lower-limit dialogs share: four percentage choices for
// the nominal voltage chosen at start-up, OK handing back the volts of the
// chosen one for the configuration window's limit box, Cancel and OK leaving
// nothing selected for the next show. The close box hands back nothing and
// keeps the choice.
class LimitDialog : public QDialog
{
    Q_OBJECT

public:
    // Who calls this: whoever owns the dialogs, once the user has chosen the
    // nominal voltage (0: none). The captions follow it from the next show.
    void setNominalVoltage(std::uint8_t volts) { m_nominalVoltage = volts; }

    // Shows the dialog modally; once it has closed, the text OK writes into
    // the limit box, or nothing after Cancel, the close box, Escape or OK
    // with no choice made.
    std::optional<std::string> choose();

    // Who calls these: the OK and Cancel buttons.
    void LMDButton1Click();
    void LMDButton2Click();

protected:
    explicit LimitDialog(LimitKind kind, QWidget *parent);

    // Called by the subclass's constructor with its Designer layout, which
    // only has to live as long as the call.
    template <typename Form> void setUp(Form &form, int width, int height, const QString &title)
    {
        prepareWindow(width, height);
        form.setupUi(this);
        attach({form.RadioButton1, form.RadioButton2, form.RadioButton3, form.RadioButton4},
               form.LMDButton1, form.LMDButton2, title);
    }

    void showEvent(QShowEvent *event) override;

private:
    // Size, colours and font before the controls are made, which take them
    // from the dialog as they are made.
    void prepareWindow(int width, int height);
    void attach(std::array<QRadioButton *, 4> choices, QPushButton *ok, QPushButton *cancel,
                const QString &title);
    void FormShow();
    void clearSelection();

    LimitKind m_kind;
    std::uint8_t m_nominalVoltage = 0;
    std::array<QRadioButton *, 4> m_choices{};
    // What the captions were last filled from; none while they still show
    // the layout's own texts.
    std::optional<LimitChoices> m_shown;
    std::optional<std::string> m_chosen;
};

} // namespace pellix
