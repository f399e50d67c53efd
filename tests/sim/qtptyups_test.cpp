// SPDX-License-Identifier: GPL-3.0-or-later
// The demo's simulated UPS, served from the Qt event loop.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <deque>
#include <gtest/gtest.h>

#include "sim/qt/qtptyups.h"
#include "slaveend.h"

namespace pellix::sim {
namespace {

using namespace std::chrono_literals;
using testing::SlaveEnd;

// Lets the event loop serve the line while the test waits for an answer.
std::string exchange(const SlaveEnd &program, std::string_view command)
{
    if (!program.write(command))
        return "(write failed)";
    std::string got;
    QElapsedTimer clock;
    clock.start();
    while (got.find('\n') == std::string::npos && clock.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        got += program.readUntil("\n", 5ms).bytes;
    }
    return got;
}

TEST(QtPtyUps, AnswersFromTheEventLoopAndKeepsWhatWasSaved)
{
    QtPtyUps ups;
    EXPECT_TRUE(ups.devicePath().isEmpty());
    QString error;
    ASSERT_TRUE(ups.start(&error)) << error.toStdString();
    ASSERT_TRUE(ups.devicePath().startsWith(QStringLiteral("/dev/pts/")));
    {
        SlaveEnd program(ups.devicePath().toStdString());
        ASSERT_TRUE(program.isOpen());
        EXPECT_EQ(exchange(program, "R5\r\n"), "0B40\r\n");
        EXPECT_EQ(exchange(program, "R5=0A8C\r\n"), "OK\r\n");
    }
    EXPECT_EQ(ups.ups().registers().registers.at("R5"), "0A8C");

    // The program closed its port; the next one is served as well, and the
    // closed interval did not make the simulator spin or give up.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    SlaveEnd next(ups.devicePath().toStdString());
    ASSERT_TRUE(next.isOpen());
    EXPECT_EQ(exchange(next, "R5\r\n"), "0A8C\r\n");
    EXPECT_EQ(ups.ups().commands(), (std::deque<std::string>{"R5", "R5=0A8C", "R5"}));
}

} // namespace
} // namespace pellix::sim
