// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "qt/windows/limitdialog.h"

namespace pellix {

// "Upper Limit of Input Voltage": offers the upper input-voltage limit as a
// percentage of the nominal voltage; what OK chooses goes into MaskEdit1.
class TFormUpperLimit : public LimitDialog
{
    Q_OBJECT

public:
    explicit TFormUpperLimit(QWidget *parent = nullptr);
};

} // namespace pellix
