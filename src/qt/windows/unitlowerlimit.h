// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "qt/windows/limitdialog.h"

namespace Ui {
class TFormLowerLimit;
}

namespace pellix {

// "Lower Limit of Input Voltage": offers the lower input-voltage limit as a
// percentage of the nominal voltage; OK writes the volts into MaskEdit2.
class TFormLowerLimit : public LimitDialog
{
    Q_OBJECT

public:
    explicit TFormLowerLimit(QWidget *parent = nullptr);
    ~TFormLowerLimit() override;

private:
    std::unique_ptr<Ui::TFormLowerLimit> m_ui;
};

extern TFormLowerLimit *FormLowerLimit;

} // namespace pellix
