// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/frontend/devicepath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "core/netserial/netaddress.h"
#include "qt/frontend/output.h"

namespace pellix {

std::string DevicePath(const std::string &name)
{
    // An empty name stays empty instead of turning into the path of a folder.
    if (name.empty() || name.front() == '/')
        return name;
    std::string folder;
    // With a null buffer getcwd allocates one as large as needed, an extension of the C library,
    // so the result must go to free().
    if (const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
        cwd)
        folder = cwd.get();
    // The root folder already ends in '/'; without this case "ttyS0" there would become "//ttyS0".
    const std::string here = (folder == "/" ? "" : folder) + "/" + name;
    if (name.find('/') != std::string::npos)
        return here;
    struct stat info
    {
    };
    // lstat looks at the link itself, so a link here whose target is gone still wins over /dev.
    // With no "ttyS0" in the working folder the result is "/dev/ttyS0".
    if (::lstat(here.c_str(), &info) == 0)
        return here;
    return "/dev/" + name;
}

std::optional<std::string> CheckedDevice(const std::string &given, const std::string &option,
                                         std::string *error)
{
    // A network address is kept as given; a text that looks like one
    // but is not a good one is refused, never opened as a path.
    if (const PortTextCheck net = CheckPortText(given); !net.isDevicePath()) {
        if (net.isBad()) {
            if (error)
                *error = option + ": " + ShownArgument(net.error);
            return std::nullopt;
        }
        return given;
    }
    const std::string device = DevicePath(given);
    // A path that Qt's text can hold is returned with its links unresolved; DeviceBehind is asked
    // only about the others.
    if (SurvivesAsText(device))
        return device;
    const std::optional<std::string> resolved = DeviceBehind(device);
    // errno is read right after DeviceBehind, before the calls that build the message can change
    // it.
    const std::string why = resolved ? std::string() : std::strerror(errno);
    if (resolved && SurvivesAsText(*resolved))
        return resolved;
    // A null `error` loses only the message; the refusal is still returned.
    if (error)
        *error = option + ": the device path " + Quoted(given) + " is not valid UTF-8 and " +
                 (resolved ? "the device it leads to, " + Quoted(*resolved) + ", is not either"
                           : "cannot be followed to its device (" + why + ")") +
                 "; name the device through a path in UTF-8, a symbolic link for example";
    return std::nullopt;
}

namespace {

// Where a symbolic link (a /dev/serial/by-id name) leads, or empty.
std::string linkTarget(const std::string &device)
{
    struct stat info
    {
    };
    // A device that is no link, or that lstat cannot reach, gives an empty target, as does a link
    // that DeviceBehind cannot follow. PortListing then leaves out the arrow.
    if (::lstat(device.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return {};
    return DeviceBehind(device).value_or(std::string());
}

} // namespace

std::string PortListing(const PortNames &names)
{
    std::string listing;
    for (int n = 1; n <= 4; ++n) {
        const std::string device = names.deviceFor(n);
        std::string line = "COM " + std::to_string(n) + "  ";
        if (device.empty())
            line += "no device";
        else {
            line += ShownArgument(device);
            if (const std::string target = linkTarget(device); !target.empty())
                line += " -> " + ShownArgument(target);
            // A port with an override names its option, "(--com2)" for COM 2, in place of the
            // description.
            if (names.hasOverride(n))
                line += "  (--com" + std::to_string(n) + ")";
            else
                line += "  " + names.descriptionFor(n);
        }
        // An empty description would leave the two separating blanks at the end of the line.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        listing += line + "\n";
    }
    return listing;
}

} // namespace pellix
