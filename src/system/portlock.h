// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Serial port locks as the other serial programs of the machine keep them.
//
// Terminal programs, UPS daemons and modem tools mark a device in use with a
// file LCK..<device name> in the lock folder (/run/lock, also reached as
// /var/lock), holding the holder's process id in one of two forms: ASCII,
// ten columns and a newline ("%10d\n", some write "%d\n"), or the older
// binary form, a native 4-byte int. A lock whose process is alive (kill(pid,
// 0) succeeds or says EPERM: it is there, it is just not ours) is honoured
// and never removed; a lock whose process is gone is stale and removed when
// the folder lets us. A stale lock that cannot be removed (another user's,
// in the sticky folder) blocks nobody: the device itself is then held with
// flock and TIOCEXCL, which the system drops when a process dies.
//
// The lock this program writes is in the ASCII form, and only that very file
// (same inode, our process id inside) is removed again.

#include <optional>
#include <string>
#include <sys/types.h>

namespace pellix {

// The folder lock files live in: $PELLIX_LOCK_DIR when set (tests point it
// at a folder of their own), else /run/lock, else /var/lock.
std::string LockDirectory();

// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3: the device's
// path below /dev with '/' as '_'.
std::string LockFileName(const std::string &device);

// The process id a lock file holds, in either form; nullopt when it holds
// neither.
std::optional<pid_t> LockHolderPid(const std::string &contents);

// Whether that process exists (ours counts).
bool ProcessAlive(pid_t pid);

// A process's command name from /proc, or empty.
std::string ProcessName(pid_t pid);

// "in use by another program (PID 812, minicom)" when the lock file of
// `device` (a path below /dev, symbolic links already followed) names a
// live process other than this one; nullopt otherwise. Only reads: a stale
// lock is left for acquire() to clear.
std::optional<std::string> LockHeldByAnother(const std::string &device,
                                             const std::string &folder = LockDirectory());

class PortLock
{
public:
    PortLock() = default;
    PortLock(const PortLock &) = delete;
    PortLock &operator=(const PortLock &) = delete;
    ~PortLock() { release(); }

    // Takes the lock of `device` (a path below /dev, symbolic links already
    // followed). On refusal returns why, e.g. "in use by another program
    // (PID 812, minicom)".
    std::optional<std::string> acquire(const std::string &device,
                                       const std::string &folder = LockDirectory());
    // Removes the lock file if it is still the one we wrote.
    void release();
    // The lock file written, or empty (none needed, or none could be made).
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};

} // namespace pellix
