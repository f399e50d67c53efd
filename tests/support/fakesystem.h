// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The machine's system folders swapped for made-up ones: for as long as a
// FakeSystemFolders lives, the port scan and the console check of this
// process read sys/, dev/ and proc/ below its root instead of /sys, /dev and
// /proc. A child process is pointed there by environment(), the same
// variables.

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace pellix::testing {

class FakeSystemFolders
{
public:
    explicit FakeSystemFolders(const std::string &root)
        : sys(root + "/sys"), dev(root + "/dev"), proc(root + "/proc")
    {
        for (const auto &[name, value] : environment())
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~FakeSystemFolders()
    {
        for (const auto &[name, value] : environment())
            ::unsetenv(name.c_str());
    }
    FakeSystemFolders(const FakeSystemFolders &) = delete;
    FakeSystemFolders &operator=(const FakeSystemFolders &) = delete;

    // The variables, and the folders they name.
    std::vector<std::pair<std::string, std::string>> environment() const
    {
        return {{"PELLIX_SYSFS_ROOT", sys}, {"PELLIX_DEV_ROOT", dev}, {"PELLIX_PROC_ROOT", proc}};
    }

    const std::string sys;
    const std::string dev;
    const std::string proc;
};

} // namespace pellix::testing
