// SPDX-License-Identifier: GPL-3.0-or-later
#include "unitlowerlimit.h"

#include "ui_unitlowerlimit.h"

namespace pellix {

// Builds the lower-limit dialog by passing the shared base its kind, then the form, size and
// title.
TFormLowerLimit::TFormLowerLimit(QWidget *parent) : LimitDialog(LimitKind::Lower, parent)
{
    Ui::TFormLowerLimit form;
    setUp(form, 205, 184, QStringLiteral("Lower Limit of Input Voltage"));
}

} // namespace pellix
