// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "qt/windows/limitdialog.h"

namespace Ui {
class TFormUpperLimit;
}

namespace pellix {

// "Upper Limit of Input Voltage": offers the upper input-voltage limit as a
// percentage of the nominal voltage; OK writes the volts into MaskEdit1.
class TFormUpperLimit : public LimitDialog
{
    Q_OBJECT

public:
    explicit TFormUpperLimit(QWidget *parent = nullptr);
    ~TFormUpperLimit() override;

private:
    std::unique_ptr<Ui::TFormUpperLimit> m_ui;
};

extern TFormUpperLimit *FormUpperLimit;

} // namespace pellix
