// SPDX-License-Identifier: GPL-3.0-or-later
// How the configuration window mirrors the panel model: render() and the
// pieces it is made of. Nothing here runs a rule; every widget's signals are
// blocked while the program sets it.
#include "unitcorvanetessor.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStatusBar>

#include "qt/windows/spinnerarrows.h"
#include "ui_unitcorvanetessor.h"

namespace pellix {

namespace {

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

std::vector<std::pair<QWidget *, bool>> TFormCorvaneTessor::controlStates() const
{
    std::vector<std::pair<QWidget *, bool>> states;
    for (int n = 1; n <= 4; ++n)
        states.emplace_back(maskEditWidget(n), m_panel.maskEdit(n).enabled);
    for (int n = 1; n <= 14; ++n)
        states.emplace_back(comboBoxWidget(n), m_panel.comboBox(n).enabled);
    for (int n : {3, 4})
        states.emplace_back(upDownWidget(n), m_panel.upDown(n).enabled);
    for (int n = 1; n <= 7; ++n)
        states.emplace_back(buttonWidget(n), m_panel.lmdButton(n).enabled);
    states.emplace_back(m_ui->RadioGroup1, m_panel.RadioGroup1.enabled);
    return states;
}

// A control disabled while it has the keyboard focus hands the focus on down
// the tab order: from Connect through DisConnect (which ends the program on
// a key press) to the upper-limit box, whose cursor would then blink, waking
// the program for as long as the window stays open. The focus waits instead
// on the window's own area, where no key does anything and nothing blinks.
void TFormCorvaneTessor::parkFocusOffDisabledControls()
{
    QWidget *focus = focusWidget();
    if (!focus)
        return;
    for (const auto &[control, enabled] : controlStates()) {
        if (!enabled && control->isEnabled() &&
            (control == focus || control->isAncestorOf(focus))) {
            m_parkedFocus = focus;
            m_ui->centralWidget->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// The focus goes back to where it was once that control is usable again,
// unless the user has moved it in the meantime.
void TFormCorvaneTessor::returnParkedFocus()
{
    if (!m_parkedFocus)
        return;
    if (focusWidget() != m_ui->centralWidget) {
        m_parkedFocus = nullptr;
    } else if (m_parkedFocus->isEnabled()) {
        m_parkedFocus->setFocus(Qt::OtherFocusReason);
        m_parkedFocus = nullptr;
    }
}

void TFormCorvaneTessor::render()
{
    auto &ui = *m_ui;
    setWindowTitle(qs(m_panel.Title));

    for (int n = 1; n <= 4; ++n) {
        QLineEdit *edit = maskEditWidget(n);
        const EditBox &model = m_panel.maskEdit(n);
        const QSignalBlocker blocker(edit);
        if (edit->text() != qs(model.text))
            edit->setText(qs(model.text));
    }
    for (int n = 1; n <= 14; ++n)
        renderComboBox(n);
    for (int n : {3, 4}) {
        const Spinner &model = m_panel.upDown(n);
        upDownWidget(n)->showPosition(model.position, model.minimum, model.maximum);
    }

    parkFocusOffDisabledControls();
    for (const auto &[control, enabled] : controlStates())
        control->setEnabled(enabled);
    returnParkedFocus();

    {
        const QSignalBlocker blocker(m_portButtons);
        const int index = m_panel.RadioGroup1.index;
        if (QAbstractButton *chosen = m_portButtons->button(index)) {
            chosen->setChecked(true);
        } else if (m_portButtons->checkedButton()) {
            // An exclusive group will not let its last checked button go.
            m_portButtons->setExclusive(false);
            m_portButtons->checkedButton()->setChecked(false);
            m_portButtons->setExclusive(true);
        }
    }

    const QString status = qs(m_panel.StatusText);
    if (m_statusText->text() != status)
        m_statusText->setText(status);
    ui.StatusBar1->setAccessibleName(m_statusCaption->text() + QStringLiteral(": ") + status);
    const QString help = statusHelp();
    if (m_statusText->toolTip() != help) {
        m_statusText->setToolTip(help);
        m_statusText->setAccessibleDescription(help);
        ui.StatusBar1->setAccessibleDescription(help);
        m_statusText->setCursor(help.isEmpty() ? Qt::ArrowCursor : Qt::WhatsThisCursor);
    }
}

void TFormCorvaneTessor::renderComboBox(int n)
{
    QComboBox *box = comboBoxWidget(n);
    QLineEdit *field = box->lineEdit();
    const ChoiceBox &model = m_panel.comboBox(n);
    const QSignalBlocker blockBox(box);
    const QSignalBlocker blockField(field);

    const QString before = field->text();
    const int cursor = field->cursorPosition();
    // setCurrentIndex(-1) empties the field and setEditText keeps the old
    // index, so the index goes first and the text is put right afterwards.
    if (box->currentIndex() != model.index)
        box->setCurrentIndex(model.index);
    const QString text = qs(model.text);
    if (field->text() != text)
        field->setText(text);
    if (field->text() == before && field->cursorPosition() != cursor)
        field->setCursorPosition(cursor);
    // An open list highlights the selected entry, and Return picks it.
    QAbstractItemView *list = box->view();
    if (list->isVisible()) {
        const QModelIndex entry = box->model()->index(model.index, box->modelColumn());
        if (list->currentIndex() != entry)
            list->selectionModel()->setCurrentIndex(entry, QItemSelectionModel::ClearAndSelect);
    }
}

} // namespace pellix
