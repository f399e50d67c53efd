// SPDX-License-Identifier: GPL-3.0-or-later
#include "consolecheck.h"

#include <cstdlib>
#include <sys/stat.h>

#include "system/portscan.h"

namespace pellix {

namespace {

std::string rootFrom(const char *variable, const char *otherwise)
{
    const char *value = std::getenv(variable);
    return value && *value ? value : otherwise;
}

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
    PortScanRoots roots;
    roots.sys = rootFrom("PELLIX_SYSFS_ROOT", "/sys");
    roots.dev = rootFrom("PELLIX_DEV_ROOT", "/dev");
    roots.proc = rootFrom("PELLIX_PROC_ROOT", "/proc");
    std::vector<std::string> names = ScanConsoleNames(roots);
    names.insert(names.begin(), "console");
    for (const std::string &name : names) {
        dev_t number = 0;
        if (deviceNumber(roots.dev + "/" + name, &number) && number == wanted)
            return true;
    }
    return false;
}

} // namespace pellix
