// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "core/link/interfaces.h"

namespace pellix {

// The program's title as its boxes show it: the program file's name up to its
// first ".", the first letter as it is and every later letter lower case
// ("pellix-config" -> "pellix-config", "PELLIX.EXE" -> "Pellix").
QString ApplicationTitleFor(const QString &fileName);
// The same for the running program.
QString ApplicationTitle();

// A message as a box shows it: the text itself, with no place to break a
// line inside a command-line option's name ("--com3").
QString BoxText(const std::string &text);

// The link's modal boxes as QMessageBoxes. Each runs modally and returns when
// the user has closed it; ticks and port data keep arriving meanwhile.
class QtMessageBoxes : public MessageBoxes
{
public:
    void showError(const std::string &message, const std::string &details = {}) override;
    void showMessage(const std::string &message) override;
    void showDefaultError(const std::string &message) override;
    bool confirm(const std::string &message) override;
};

} // namespace pellix
