// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QLineEdit;
class QWidget;

namespace pellix {

// The keys of the platform the windows were designed for, where Qt differs:
// an arrow key in a group of radio buttons selects the button it moves to
// (Qt only moves the focus ring unless a button of the group is already
// checked), and Return or Enter presses a focused push button outside a
// dialog too (Qt's QMainWindow leaves that to Space). Covers the radio and
// push buttons the window holds when this is called.
void UseClassicKeys(QWidget &window);

class SpinnerArrows;

// The arrows beside an edit box answer its keys as they answer clicks: Up
// and Down click the up or the down arrow once, Page Up and Page Down ten
// times. The arrows take no focus of their own, so these keys, which an edit
// box has no use for, are the keyboard's way to them.
inline constexpr int kSpinnerPageClicks = 10;
void UseSpinnerKeys(QLineEdit &edit, SpinnerArrows &arrows);

} // namespace pellix
