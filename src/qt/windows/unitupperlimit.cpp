// SPDX-License-Identifier: GPL-3.0-or-later
#include "unitupperlimit.h"

#include "ui_unitupperlimit.h"

namespace pellix {

// Builds the upper-limit dialog by passing the shared base its kind, then the form, size and
// title.
TFormUpperLimit::TFormUpperLimit(QWidget *parent) : LimitDialog(LimitKind::Upper, parent)
{
    Ui::TFormUpperLimit form;
    setUp(form, 205, 192, QStringLiteral("Upper Limit of Input Voltage"));
}

} // namespace pellix
