// SPDX-License-Identifier: GPL-3.0-or-later
#include "limitdialog.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "qt/windows/unitcorvanetessor.h"
#include "qt/windows/unitnormalinputvoltage.h"
#include "qt/windows/windowkeys.h"
#include "qt/windows/windowlook.h"

namespace pellix {

LimitDialog::LimitDialog(LimitKind kind, int maskEdit, QWidget *parent)
    : QDialog(parent), m_kind(kind), m_maskEdit(maskEdit)
{
}

void LimitDialog::attach(std::array<QRadioButton *, 4> choices, QPushButton *ok,
                         QPushButton *cancel, int width, int height, const QString &title)
{
    m_choices = choices;
    MakeFixedWindow(*this, width, height);
    setFont(SansSerifFont(11));
    for (auto *heading : findChildren<QLabel *>())
        heading->setFont(SansSerifFont(16, true));
    connect(ok, &QPushButton::clicked, this, &LimitDialog::LMDButton1Click);
    connect(cancel, &QPushButton::clicked, this, &LimitDialog::LMDButton2Click);
    UseClassicKeys(*this);
    SharpenTexts(*this);
    // FormCreate: the title.
    setWindowTitle(title);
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
    if (m_kind == LimitKind::Upper)
        m_choices[3]->setEnabled(true);
    const std::uint8_t voltage =
        FormNormalInputVoltage ? FormNormalInputVoltage->NominalVoltage : 0;
    const auto choices = LimitChoicesFor(m_kind, voltage);
    if (!choices)
        return;
    for (std::size_t i = 0; i < m_choices.size(); ++i)
        m_choices[i]->setText(QString::fromStdString(choices->captions[i]));
    if (m_kind == LimitKind::Upper && !choices->lastEnabled)
        m_choices[3]->setEnabled(false);
}

void LimitDialog::LMDButton1Click()
{
    for (QRadioButton *choice : m_choices) {
        if (!choice->isChecked())
            continue;
        if (FormCorvaneTessor) {
            // The user's choice, made here rather than typed: an edit all the same.
            PanelModel &panel = FormCorvaneTessor->panel();
            const std::string value = LimitValueOf(choice->text().toStdString());
            if (panel.maskEdit(m_maskEdit).text != value) {
                panel.maskEdit(m_maskEdit).text = value;
                panel.markEdited();
            }
            FormCorvaneTessor->render();
        }
        break;
    }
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
