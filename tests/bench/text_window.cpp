// SPDX-License-Identifier: GPL-3.0-or-later
// A second yardstick of start-up: the bare window with one line of text. It
// pays what any window that shows text pays the first time (the font
// configuration read and the installed fonts listed, a font loaded and
// shaped), which the bare window never does.

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Pellix Sine / Corvane / Tessor"));
    window.setWindowTitle(QStringLiteral("text-window"));
    window.resize(186, 155);
    window.show();
    return QApplication::exec();
}
