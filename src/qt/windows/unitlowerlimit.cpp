// SPDX-License-Identifier: GPL-3.0-or-later
#include "unitlowerlimit.h"

#include "ui_unitlowerlimit.h"

namespace pellix {

TFormLowerLimit *FormLowerLimit = nullptr;

TFormLowerLimit::TFormLowerLimit(QWidget *parent)
    : LimitDialog(LimitKind::Lower, 2, parent), m_ui(std::make_unique<Ui::TFormLowerLimit>())
{
    m_ui->setupUi(this);
    attach({m_ui->RadioButton1, m_ui->RadioButton2, m_ui->RadioButton3, m_ui->RadioButton4},
           m_ui->LMDButton1, m_ui->LMDButton2, 205, 184,
           QStringLiteral("Lower Limit of Input Voltage"));
}

TFormLowerLimit::~TFormLowerLimit()
{
    if (FormLowerLimit == this)
        FormLowerLimit = nullptr;
}

} // namespace pellix
