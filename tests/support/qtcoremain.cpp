// SPDX-License-Identifier: GPL-3.0-or-later
// The main of the GoogleTest programs that need a Qt event loop (the link
// host, the serial port adapter, the command line): a QCoreApplication for
// the tests' event loops, then every test.

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
