// SPDX-License-Identifier: GPL-3.0-or-later
// The pseudo-terminal driver on a real pseudo-terminal (bounded waits only).

#include <gtest/gtest.h>
#include <poll.h>

#include "sim/ptyups.h"
#include "slaveend.h"

namespace pellix::sim {
namespace {

using namespace std::chrono_literals;
using testing::SlaveEnd;

// Waits (bounded) until the master has something, then reads it all.
std::optional<std::string> masterRead(PtyUps &pty, std::string_view until,
                                      std::chrono::milliseconds limit = 2s)
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{pty.fd(), POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const auto bytes = pty.readAvailable();
        if (!bytes)
            return std::nullopt;
        got += *bytes;
    }
    return got;
}

TEST(PtyUps, CarriesBytesUntranslatedBothWays)
{
    std::string error;
    auto pty = PtyUps::openPty(&error);
    ASSERT_TRUE(pty) << error;
    ASSERT_EQ(pty->devicePath().rfind("/dev/pts/", 0), 0u) << pty->devicePath();
    SlaveEnd program(pty->devicePath());
    ASSERT_TRUE(program.isOpen());

    // CR stays CR (no CR -> LF on input), nothing is echoed back.
    ASSERT_TRUE(program.write("V?\r\n"));
    const auto command = masterRead(*pty, "\n");
    ASSERT_TRUE(command);
    EXPECT_EQ(*command, "V?\r\n");

    // LF stays LF (no LF -> CR LF on output), bytes above 127 pass.
    ASSERT_TRUE(pty->write("0B40\r\n\x80\n"));
    const auto reply = program.readUntil("\x80\n", 2s);
    EXPECT_EQ(reply.bytes, "0B40\r\n\x80\n");
    EXPECT_EQ(*masterRead(*pty, "never", 100ms), "") << "the reply must not echo back";
}

TEST(PtyUps, QuietWhileNoProgramHasTheLineOpen)
{
    // Before the program opens its end, and after it closes it again, the
    // master must neither fail nor report a hang-up: the simulator has to go
    // on waiting for the next program.
    auto pty = PtyUps::openPty();
    ASSERT_TRUE(pty);
    pollfd p{pty->fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 20), 0) << "revents " << p.revents;
    {
        SlaveEnd program(pty->devicePath());
        ASSERT_TRUE(program.write("R5\r\n"));
        EXPECT_EQ(*masterRead(*pty, "\n"), "R5\r\n");
    }
    p.revents = 0;
    EXPECT_EQ(::poll(&p, 1, 20), 0) << "revents " << p.revents;
    const auto nothing = pty->readAvailable();
    ASSERT_TRUE(nothing);
    EXPECT_EQ(*nothing, "");

    SlaveEnd next(pty->devicePath());
    ASSERT_TRUE(next.isOpen());
    ASSERT_TRUE(next.write("R4\r\n"));
    EXPECT_EQ(*masterRead(*pty, "\n"), "R4\r\n");
}

TEST(PtyUps, HangUpIsSeenByTheProgram)
{
    auto pty = PtyUps::openPty();
    ASSERT_TRUE(pty);
    SlaveEnd program(pty->devicePath());
    ASSERT_TRUE(program.isOpen());
    pty->hangUp();
    EXPECT_FALSE(pty->isOpen());
    EXPECT_TRUE(program.readUntil("never", 2s).gone);
    EXPECT_FALSE(pty->write("late"));
    EXPECT_FALSE(pty->readAvailable());
}

TEST(PtyUps, MissingDeviceIsRefusedWithTheSystemsReason)
{
    std::string error;
    EXPECT_FALSE(PtyUps::openDevice("/nonexistent/pellix-line", &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

} // namespace
} // namespace pellix::sim
