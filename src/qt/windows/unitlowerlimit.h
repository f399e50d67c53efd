// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "qt/windows/limitdialog.h"

namespace pellix {

// "Lower Limit of Input Voltage": offers the lower input-voltage limit as a
// percentage of the nominal voltage; what OK chooses goes into MaskEdit2.
class TFormLowerLimit : public LimitDialog
{
    Q_OBJECT

public:
    explicit TFormLowerLimit(QWidget *parent = nullptr);
};

} // namespace pellix
