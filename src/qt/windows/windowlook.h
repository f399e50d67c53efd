// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QString>
#include <array>

class QWidget;

namespace pellix {

// Makes ready what the windows' look needs from outside the program: the
// "MS Sans Serif" face (on Linux a metric-compatible one that fontconfig does
// not list) and the application icon. Needs the application object; the
// window set calls it before it creates the windows.
void PrepareWindowLook();

// The program's icon, pellix-config.svg drawn at the sizes an X11 window
// manager is offered for a window (the same sizes Qt draws a scalable icon
// at for it).
inline constexpr std::array kApplicationIconSizes = {16, 32, 64, 128};
QIcon ApplicationIcon();

// The fonts of the windows, by the names the layouts give them. Each is one
// family, never a list to fall back through: a missing font must show as the
// wrong family, not as a neighbour whose wider texts run under the controls.
QFont SansSerifFont(int pixelSize, bool bold = false);
QFont ArialFont(int pixelSize, bool bold = false);

// The font in which `text` takes no more than `room` pixels: `font` itself
// when the text fits, else the widest of its narrower widths (98 % down to
// 88 %, two points at a time) in which it fits, else that narrowest width at
// the largest smaller size (down to 8 pixels) in which it fits, else at 8.
QFont FittedFont(const QFont &font, const QString &text, int room);

// Whether the window is drawn at the scale its layout was made for: one
// device pixel per layout pixel and the standard font resolution (96 dpi).
bool DrawnAtDesignScale(const QWidget &window);

// The bitmap "MS Sans Serif" has glyphs of one size only: on a scaled screen
// Qt spaces them out but cannot grow them. Away from the design scale this
// gives every text of the window drawn in that face the scalable face of the
// same role instead, at the same pixel size, narrowed or shrunk where needed
// so that it takes no more room than the bitmap face's text did: the layout's
// boxes stay as they are and the glyphs grow with the screen. At the design
// scale it does nothing. Run it again after a text changes (it remembers each
// control's font of the design).
void SharpenTexts(QWidget &window);

// The light button-face colours the windows' label colours were chosen
// against, fixed so that a dark desktop theme cannot put navy text on a
// dark grey window.
QPalette ClassicPalette();

// A fixed-size window of `width` x `height` client pixels whose title bar
// offers only the system menu and the close box, in the classic palette.
void MakeFixedWindow(QWidget &window, int width, int height);
// Centres a top-level window on the screen it is on.
void CentreOnScreen(QWidget &window);

} // namespace pellix
