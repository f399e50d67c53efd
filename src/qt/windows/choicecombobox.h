// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>

namespace pellix {

// An editable drop-down (ComboBox1..14) whose edit field has no completer:
// the field reports exactly what is typed. QComboBox builds a completer for
// every edit field that comes without one, only for the window to throw it
// away again; a box made editable here comes with its field from the start
// and never builds one.
class ChoiceComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ChoiceComboBox(QWidget *parent = nullptr);
};

} // namespace pellix
