// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick of start-up: the least a Qt Widgets program does to show one
// window. pellix-config's start-up is measured against it, in the same run,
// built by the same compiler with the same flags.

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare-window"));
    window.resize(186, 155);
    window.show();
    return QApplication::exec();
}
