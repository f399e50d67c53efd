// SPDX-License-Identifier: GPL-3.0-or-later
#include "portscan.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace pellix {

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path &file)
{
    std::ifstream in(file);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string firstLine(const fs::path &file)
{
    std::string text = readText(file);
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The USB device a tty hangs from: the nearest directory above its sysfs
// device that has an idVendor. Empty when it is not on USB.
fs::path usbDeviceOf(const fs::path &device)
{
    std::error_code error;
    fs::path at = fs::canonical(device, error);
    if (error)
        return {};
    for (; !at.empty() && at != at.root_path(); at = at.parent_path())
        if (fs::exists(at / "idVendor", error))
            return at;
    return {};
}

std::string folderFrom(const char *variable, const char *otherwise)
{
    const char *value = std::getenv(variable);
    return value && *value ? value : otherwise;
}

} // namespace

SystemFolders SystemFoldersNow()
{
    return {folderFrom("PELLIX_SYSFS_ROOT", "/sys"), folderFrom("PELLIX_DEV_ROOT", "/dev"),
            folderFrom("PELLIX_PROC_ROOT", "/proc")};
}

std::vector<SerialDevice> ScanSerialDevices()
{
    const SystemFolders folders = SystemFoldersNow();
    std::vector<SerialDevice> found;
    std::error_code error;
    const fs::path ttys = fs::path(folders.sys) / "class" / "tty";

    // /dev/serial/by-id: links named after maker, model and serial number.
    std::vector<std::pair<fs::path, std::string>> byId; // device it leads to, link
    for (const auto &entry :
         fs::directory_iterator(fs::path(folders.dev) / "serial" / "by-id", error)) {
        std::error_code linkError;
        const fs::path target = fs::canonical(entry.path(), linkError);
        if (!linkError)
            byId.emplace_back(target, entry.path().string());
    }
    std::sort(byId.begin(), byId.end());

    for (const auto &entry : fs::directory_iterator(ttys, error)) {
        const std::string name = entry.path().filename().string();
        const fs::path device = entry.path() / "device";
        std::error_code noDevice;
        // Virtual terminals, the console and pseudo-terminals have no device.
        if (!fs::exists(device, noDevice))
            continue;
        const fs::path node = fs::path(folders.dev) / name;
        if (!fs::exists(node, noDevice))
            continue;

        SerialDevice serial;
        serial.path = node.string();
        const fs::path usb = usbDeviceOf(device);
        serial.usb = !usb.empty();
        if (serial.usb) {
            const std::string maker = firstLine(usb / "manufacturer");
            serial.description = firstLine(usb / "product");
            if (serial.description.empty())
                serial.description = maker;
            serial.serialNumber = firstLine(usb / "serial");
        } else if (fs::exists(entry.path() / "type", noDevice)) {
            // A UART the serial core knows of; type 0 is a port the kernel
            // reserved a name for but found no chip behind.
            const std::string type = firstLine(entry.path() / "type");
            if (type.empty() || type == "0")
                continue;
            serial.description = "on-board serial port";
        }
        std::error_code nodeError;
        const fs::path real = fs::canonical(node, nodeError);
        for (const auto &[target, link] : byId)
            if (!nodeError && target == real) {
                serial.byIdPath = link;
                break;
            }
        found.push_back(std::move(serial));
    }
    return found;
}

std::vector<std::string> ScanConsoleNames()
{
    const SystemFolders folders = SystemFoldersNow();
    return ConsoleNames(readText(fs::path(folders.sys) / "class" / "tty" / "console" / "active"),
                        readText(fs::path(folders.proc) / "cmdline"));
}

PortNames SystemPortNames(const std::array<std::string, 4> &explicitDevices)
{
    // Nothing to look for when every number is given.
    if (std::all_of(explicitDevices.begin(), explicitDevices.end(),
                    [](const std::string &d) { return !d.empty(); }))
        return MapPorts(explicitDevices, {}, {});
    return MapPorts(explicitDevices, ScanSerialDevices(), ScanConsoleNames());
}

PortNames RescanPortNames(const PortNames &names)
{
    std::array<std::string, 4> explicitDevices;
    for (int n = 1; n <= 4; ++n)
        if (names.hasOverride(n))
            explicitDevices[static_cast<std::size_t>(n - 1)] = names.deviceFor(n);
    PortNames rescanned = SystemPortNames(explicitDevices);
    // The user's own choice, not a fact of the machine: a scan cannot undo it.
    rescanned.setAllowConsole(names.allowConsole());
    return rescanned;
}

} // namespace pellix
