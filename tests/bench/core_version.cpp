// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick of the command line's start-up: a program linked like the
// command line's least (Qt Core and Network, nothing of a window) that
// creates its QCoreApplication and prints a version line, as
// `pellix-config --version` prints its own. What pellix-config pays above it
// is what it loads and does of its own.

#include <QCoreApplication>
#include <QNetworkProxy>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Uses Qt Network, so that the loader maps and relocates it as it does
    // for pellix-config.
    const QNetworkProxy none(QNetworkProxy::NoProxy);
    std::printf("core-version 1.0.0%s\n", none.type() == QNetworkProxy::NoProxy ? "" : "?");
    return std::fflush(stdout) == 0 ? 0 : 1;
}
