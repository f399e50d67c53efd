// SPDX-License-Identifier: GPL-3.0-or-later
// Serial port locks as other serial programs keep them: the forms of a lock
// file a holder's process id is read from, which holders are honoured, and
// that only the lock the program wrote is ever removed. Every lock file here
// is made in a temporary folder of the test's own.

#include <QTemporaryDir>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "system/portlock.h"

namespace pellix {
namespace {

std::string binaryPid(int pid)
{
    std::string bytes(sizeof pid, '\0');
    std::memcpy(bytes.data(), &pid, sizeof pid);
    return bytes;
}

std::string asciiPid(const char *format, int pid)
{
    char text[32];
    std::snprintf(text, sizeof text, format, pid);
    return text;
}

std::string contentsOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void write(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A process id that belonged to a process that has ended.
pid_t deadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(LockHolderPid, ReadsBothFormsAndNothingElse)
{
    struct Case
    {
        const char *name;
        std::string contents;
        std::optional<pid_t> pid;
    };
    const Case cases[] = {
        {"ten columns", asciiPid("%10d\n", 812), 812},
        {"plain", asciiPid("%d\n", 812), 812},
        {"no newline", "812", 812},
        {"more lines after the first", "812\nminicom\nhost\n", 812},
        {"binary", binaryPid(4242), 4242},
        // Bytes 0x36 0x0A 0 0: "6" and a newline to a text reader.
        {"binary that starts like a line", binaryPid(0x0A36), 0x0A36},
        {"binary that starts with a digit", binaryPid(0x3537), 0x3537},
        {"empty", "", std::nullopt},
        {"text", "locked\n", std::nullopt},
        {"digits then text", "812x\n", std::nullopt},
        {"zero", asciiPid("%10d\n", 0), std::nullopt},
        {"negative binary", binaryPid(-5), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LockHolderPid(c.contents), c.pid) << c.name;
}

TEST(LockFileName, IsTheDeviceBelowDevWithSlashesAsUnderscores)
{
    EXPECT_EQ(LockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
    EXPECT_EQ(LockFileName("/dev/pts/3"), "LCK..pts_3");
    EXPECT_EQ(LockFileName("/tmp/x/ttyFAKE"), "LCK..ttyFAKE");
}

// A live holder in each form is honoured and its lock left exactly as it
// was; a dead holder's lock is replaced by ours, in the ASCII form.
TEST(PortLock, HonoursLiveHoldersAndReplacesDeadOnes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string dir = folder.path().toStdString();
    const std::string device = "/dev/pts/4242";
    const std::string path = dir + "/LCK..pts_4242";
    const int self = static_cast<int>(::getpid()); // alive for the whole test
    const std::string ourLock = asciiPid("%10d\n", self);

    for (const std::string &held :
         {asciiPid("%10d\n", self), asciiPid("%d\n", self), binaryPid(self)}) {
        write(path, held);
        PortLock lock;
        const auto refused = lock.acquire(device, dir);
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->find("in use by another program (PID " + std::to_string(self)),
                  std::string::npos)
            << *refused;
        EXPECT_EQ(contentsOf(path), held);
        lock.release();
        EXPECT_EQ(contentsOf(path), held) << "a lock of another is never removed";
    }

    for (const std::string &stale : {asciiPid("%10d\n", deadPid()), binaryPid(deadPid())}) {
        write(path, stale);
        PortLock lock;
        EXPECT_FALSE(lock.acquire(device, dir));
        EXPECT_EQ(lock.path(), path);
        EXPECT_EQ(contentsOf(path), ourLock);
        lock.release();
        EXPECT_FALSE(std::ifstream(path).good()) << "our own lock goes when released";
    }
}

// The lock we wrote is removed only while it is still ours: replaced by
// another program's meanwhile, it stays.
TEST(PortLock, ReleaseLeavesALockThatIsNoLongerOurs)
{
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    const std::string path = dir + "/LCK..ttyUSB9";
    PortLock lock;
    ASSERT_FALSE(lock.acquire("/dev/ttyUSB9", dir));
    ASSERT_EQ(lock.path(), path);
    ::unlink(path.c_str());
    const std::string other = asciiPid("%10d\n", 1);
    write(path, other);
    lock.release();
    EXPECT_EQ(contentsOf(path), other);
}

// No lock folder, or one we may not write to: the device's flock alone
// keeps it exclusive, and nobody is refused for that.
TEST(PortLock, WithoutAWritableFolderNobodyIsRefused)
{
    PortLock lock;
    EXPECT_FALSE(lock.acquire("/dev/ttyUSB9", "/nonexistent/pellix-lock-folder"));
    EXPECT_EQ(lock.path(), "");
}

} // namespace
} // namespace pellix
