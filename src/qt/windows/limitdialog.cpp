// SPDX-License-Identifier: GPL-3.0-or-later
#include "limitdialog.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <utility>

#include "qt/windows/windowkeys.h"
#include "qt/windows/windowlook.h"

namespace pellix {

// Runs a modal choice among four radio buttons and returns the chosen limit as text. choose()
// blocks in exec(); showing the dialog refreshes the captions for the nominal voltage, and the OK
// handler leaves its result in m_chosen before ending the loop. attach() has to come before the
// first show, because FormShow() uses the buttons it stores.
LimitDialog::LimitDialog(LimitKind kind, QWidget *parent) : QDialog(parent), m_kind(kind) {}

void LimitDialog::prepareWindow(int width, int height)
{
    MakeFixedWindow(*this, width, height);
    setFont(SansSerifFont(11));
}

void LimitDialog::attach(std::array<QRadioButton *, 4> choices, QPushButton *ok,
                         QPushButton *cancel, const QString &title)
{
    // The order matters: index i is also the row of the limit table, and index 3 is the choice
    // FormShow() may disable.
    m_choices = choices;
    for (auto *heading : findChildren<QLabel *>())
        heading->setFont(SansSerifFont(16, true));
    connect(ok, &QPushButton::clicked, this, &LimitDialog::LMDButton1Click);
    connect(cancel, &QPushButton::clicked, this, &LimitDialog::LMDButton2Click);
    UseClassicKeys(*this);
    SharpenTexts(*this);
    // FormCreate: the title.
    setWindowTitle(title);
}

std::optional<std::string> LimitDialog::choose()
{
    m_chosen.reset();
    exec();
    return std::exchange(m_chosen, std::nullopt);
}

void LimitDialog::showEvent(QShowEvent *event)
{
    FormShow();
    SharpenTexts(*this); // the captions FormShow wrote
    QDialog::showEvent(event);
    CentreOnScreen(*this);
}

// Runs on every show: the captions follow the nominal voltage chosen at
// start-up; with none chosen they stay as they are.
void LimitDialog::FormShow()
{
    // An earlier show at another voltage may have disabled the last choice, so it starts enabled
    // again.
    if (m_kind == LimitKind::Upper)
        m_choices[3]->setEnabled(true);
    const auto choices = LimitChoicesFor(m_kind, m_nominalVoltage);
    if (!choices)
        return;
    m_shown = choices;
    for (std::size_t i = 0; i < m_choices.size(); ++i)
        m_choices[i]->setText(QString::fromStdString(LimitCaption(choices->choices[i])));
    if (m_kind == LimitKind::Upper && !choices->lastEnabled)
        m_choices[3]->setEnabled(false);
}

// Once a limit table has been shown, the value comes from its volts; before that, from the
// button's caption. With nothing checked m_chosen stays empty, so choose() returns nullopt even
// after OK.
void LimitDialog::LMDButton1Click()
{
    for (std::size_t i = 0; i < m_choices.size(); ++i) {
        if (!m_choices[i]->isChecked())
            continue;
        m_chosen = m_shown ? LimitBoxText(m_shown->choices[i].volts)
                           : LimitValueOf(m_choices[i]->text().toStdString());
        break;
    }
    // Must follow the loop: clearing first would leave no checked button to find.
    clearSelection();
    accept();
}

void LimitDialog::LMDButton2Click()
{
    clearSelection();
    reject();
}

void LimitDialog::clearSelection()
{
    // Auto-exclusive radio buttons refuse to uncheck the checked one.
    for (QRadioButton *choice : m_choices) {
        choice->setAutoExclusive(false);
        choice->setChecked(false);
        choice->setAutoExclusive(true);
    }
}

} // namespace pellix
