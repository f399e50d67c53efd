// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMessageBox>
#include <QPixmap>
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

// The drawing of a box's icon in the scalable icon theme the program depends
// on (the package's Depends), found where icon themes are installed (the XDG
// data folders); empty for a box without an icon or when the theme is
// missing.
QString BoxIconDrawing(QMessageBox::Icon icon);

// A box's icon drawn for a scaled screen from that drawing, `size` pixels of
// the layout at `ratio` device pixels each; a null pixmap when there is no
// drawing or it cannot be drawn (the SVG plugins are missing).
QPixmap SharpBoxIcon(QMessageBox::Icon icon, int size, qreal ratio);

// How wide a box's details may grow before they wrap, in average characters:
// a sentence then takes two or three lines.
inline constexpr int kBoxDetailsColumns = 60;

// The look every box of the program shows: the windows' palette, an icon
// that is sharp on a scaled screen, details as wide as their longest line up
// to kBoxDetailsColumns, modal, centred on the screen. At the design scale
// the icon is the style's own, as it always was.
void PrepareBox(QMessageBox &box);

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
