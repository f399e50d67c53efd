// SPDX-License-Identifier: GPL-3.0-or-later
#include "unitupperlimit.h"

#include "ui_unitupperlimit.h"

namespace pellix {

TFormUpperLimit *FormUpperLimit = nullptr;

TFormUpperLimit::TFormUpperLimit(QWidget *parent)
    : LimitDialog(LimitKind::Upper, 1, parent), m_ui(std::make_unique<Ui::TFormUpperLimit>())
{
    m_ui->setupUi(this);
    attach({m_ui->RadioButton1, m_ui->RadioButton2, m_ui->RadioButton3, m_ui->RadioButton4},
           m_ui->LMDButton1, m_ui->LMDButton2, 205, 192,
           QStringLiteral("Upper Limit of Input Voltage"));
}

TFormUpperLimit::~TFormUpperLimit()
{
    if (FormUpperLimit == this)
        FormUpperLimit = nullptr;
}

} // namespace pellix
