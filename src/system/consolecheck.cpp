// SPDX-License-Identifier: GPL-3.0-or-later
#include "consolecheck.h"

#include <sys/stat.h>

#include "system/portscan.h"

namespace pellix {

namespace {

// Goes through stat, so a symbolic link yields its target's number; on a missing path or anything
// but a character device it returns false and leaves *number untouched.
bool deviceNumber(const std::string &path, dev_t *number)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    *number = info.st_rdev;
    return true;
}

} // namespace

bool IsSystemConsole(const std::string &device)
{
    dev_t wanted = 0;
    if (!deviceNumber(device, &wanted))
        return false;
    const SystemFolders folders = SystemFoldersNow();
    std::vector<std::string> names = ScanConsoleNames();
    // /dev/console is compared even when the scan finds no names.
    names.insert(names.begin(), "console");
    for (const std::string &name : names) {
        dev_t number = 0;
        // A name without a node is skipped.
        if (deviceNumber(folders.dev + "/" + name, &number) && number == wanted)
            return true;
    }
    return false;
}

} // namespace pellix
