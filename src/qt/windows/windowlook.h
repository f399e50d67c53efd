#pragma once

#include <QFont>
#include <QString>

class QWidget;

namespace pellix {

// The fonts of the windows, by the names the layouts give them. Neither
// family is on a Linux desktop: both fall back to a metric-compatible sans
// where one is installed, so the texts fit where the layouts put them.
QFont SansSerifFont(int pixelSize, bool bold = false);
QFont ArialFont(int pixelSize, bool bold = false);

// A fixed-size window of `width` x `height` client pixels whose title bar
// offers only the system menu and the close box.
void MakeFixedWindow(QWidget &window, int width, int height);
// Centres a top-level window on the screen it is on.
void CentreOnScreen(QWidget &window);

} // namespace pellix
