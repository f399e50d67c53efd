// SPDX-License-Identifier: GPL-3.0-or-later
#include "unitnormalinputvoltage.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <array>

#include "core/panel/limittables.h"
#include "qt/windows/windowkeys.h"
#include "qt/windows/windowlook.h"
#include "ui_unitnormalinputvoltage.h"

namespace pellix {

namespace {

// Without a nominal voltage the limit dialogs have nothing to offer and the
// factory defaults leave the limits alone: going on without one is the
// user's choice, made knowingly, never a slip of the keyboard.
constexpr const char *kNoVoltageQuestion =
    "No input voltage is chosen.\n\nWithout it the \"Set...\" dialogs offer no limits and "
    "\"Load default from factory\" leaves the voltage limits as they are.\n\nGo on without "
    "an input voltage?";

} // namespace

TFormNormalInputVoltage::TFormNormalInputVoltage(MessageBoxes *boxes, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TFormNormalInputVoltage>()),
      m_boxes(boxes ? *boxes : m_ownBoxes)
{
    // Size, colours and font before the controls are made, which take them
    // from the dialog as they are made.
    MakeFixedWindow(*this, 186, 155);
    setFont(SansSerifFont(11));
    m_ui->setupUi(this);

    m_voltages = new QButtonGroup(this);
    // One entry per nominal voltage, in the same order.
    const std::array<QAbstractButton *, kNominalVoltages.size()> entries = {
        m_ui->RadioGroup1Item0, m_ui->RadioGroup1Item1, m_ui->RadioGroup1Item2,
        m_ui->RadioGroup1Item3, m_ui->RadioGroup1Item4};
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
        m_voltages->addButton(entries[i], i);

    connect(m_ui->LMDButton1, &QPushButton::clicked, this,
            &TFormNormalInputVoltage::LMDButton1Click);
    connect(m_ui->LMDButton2, &QPushButton::clicked, this,
            &TFormNormalInputVoltage::LMDButton2Click);
    UseClassicKeys(*this);
    SharpenTexts(*this);
    FormCreate();
}

TFormNormalInputVoltage::~TFormNormalInputVoltage() = default;

void TFormNormalInputVoltage::FormCreate()
{
    setWindowTitle(QStringLiteral("INPUT VOLTAGE"));
    NominalVoltage = 0;
}

void TFormNormalInputVoltage::LMDButton1Click()
{
    const int index = m_voltages->checkedId();
    if (index < 0 && !m_boxes.confirm(kNoVoltageQuestion))
        return;
    if (index >= 0 && index < static_cast<int>(kNominalVoltages.size()))
        NominalVoltage = kNominalVoltages[static_cast<std::size_t>(index)];
    emit voltageChosen(NominalVoltage);
    hide();
}

void TFormNormalInputVoltage::LMDButton2Click()
{
    close();
}

// Escape and the close box of a visible dialog land here.
void TFormNormalInputVoltage::reject()
{
    QDialog::reject();
    finish();
}

void TFormNormalInputVoltage::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
    if (event->isAccepted())
        finish();
}

void TFormNormalInputVoltage::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CentreOnScreen(*this);
}

void TFormNormalInputVoltage::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    emit closed();
}

} // namespace pellix
