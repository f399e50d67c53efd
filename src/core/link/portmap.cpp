// SPDX-License-Identifier: GPL-3.0-or-later
#include "portmap.h"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace pellix {

namespace {

// Turns a list of scanned serial devices into the four COM assignments, with the wording and text
// parsing that go with it. MapPorts records the explicit devices first, then walks what
// OfferedDevices returns, already filtered and sorted, and gives each device the lowest number
// still free. ConsoleNames yields bare names such as "ttyS0", the form the filter compares with
// the last part of a path. No state is kept between calls.
std::string lastPart(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "ttyS2" before "ttyS10": the trailing number compares as a number.
bool naturalLess(const std::string &a, const std::string &b)
{
    // The key is the text before the trailing digits, the count of digits, then the digits as
    // text, so no number is converted and none can overflow. "ttyS2" gives ("ttyS", 1, "2") and
    // sorts before ("ttyS", 2, "10"). A leading zero counts as a digit: "ttyS02" sorts after
    // "ttyS9".
    auto split = [](const std::string &s) {
        std::size_t digits = s.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1])))
            --digits;
        const std::string number = s.substr(digits);
        return std::make_tuple(s.substr(0, digits), number.size(), number);
    };
    return split(a) < split(b);
}

// USB adapters with a by-id name, by that name; USB adapters without one, by
// path; then the rest by path.
bool comesFirst(const SerialDevice &a, const SerialDevice &b)
{
    const auto rank = [](const SerialDevice &d) {
        return d.usb ? (d.byIdPath.empty() ? 1 : 0) : 2;
    };
    if (rank(a) != rank(b))
        return rank(a) < rank(b);
    // Equal by-id names fall through to the path, which then settles the order.
    if (rank(a) == 0 && a.byIdPath != b.byIdPath)
        return a.byIdPath < b.byIdPath;
    return naturalLess(a.path, b.path);
}

} // namespace

std::vector<SerialDevice> OfferedDevices(std::vector<SerialDevice> found,
                                         const std::vector<std::string> &consoles)
{
    std::vector<SerialDevice> offered;
    for (SerialDevice &device : found) {
        if (device.path.empty())
            continue;
        const std::string name = lastPart(device.path);
        if (std::find(consoles.begin(), consoles.end(), name) != consoles.end())
            continue;
        // The first entry with a given path wins; a later one is dropped even if its other fields
        // differ.
        const bool seen = std::any_of(offered.begin(), offered.end(),
                                      [&](const SerialDevice &d) { return d.path == device.path; });
        if (!seen)
            offered.push_back(std::move(device));
    }
    std::stable_sort(offered.begin(), offered.end(), comesFirst);
    return offered;
}

PortNames MapPorts(const std::array<std::string, 4> &explicitDevices,
                   const std::vector<SerialDevice> &found, const std::vector<std::string> &consoles)
{
    PortNames names;
    for (int n = 1; n <= 4; ++n)
        if (!explicitDevices[static_cast<std::size_t>(n - 1)].empty())
            names.setOverride(n, explicitDevices[static_cast<std::size_t>(n - 1)]);

    const auto namedExplicitly = [&](const SerialDevice &d) {
        return std::any_of(explicitDevices.begin(), explicitDevices.end(),
                           [&](const std::string &given) {
                               // The empty check matters: a device without a by-id link has an
                               // empty byIdPath, which would equal the empty string of an unused
                               // number and wrongly count as named.
                               return !given.empty() && (given == d.path || given == d.byIdPath);
                           });
    };
    int n = 1;
    for (const SerialDevice &device : OfferedDevices(found, consoles)) {
        if (namedExplicitly(device))
            continue;
        // n only moves forward. With COM 2 explicit, the first two devices offered get COM 1 and
        // COM 3.
        while (n <= 4 && names.hasOverride(n))
            ++n;
        if (n > 4)
            break;
        // An adapter is opened through its by-id link, which follows it to
        // whichever ttyUSB number it got this time it was plugged in.
        names.setFound(n, device.byIdPath.empty() ? device.path : device.byIdPath,
                       DescribeDevice(device));
        ++n;
    }
    return names;
}

std::string DescribeDevice(const SerialDevice &device)
{
    std::string words = device.description;
    if (words.empty())
        words = device.usb ? "USB serial adapter" : "on-board serial port";
    if (!device.serialNumber.empty())
        words += ", serial " + device.serialNumber;
    if (!device.byIdPath.empty())
        words += ", now " + device.path;
    return words;
}

std::vector<std::string> ConsoleNames(std::string_view active, std::string_view commandLine)
{
    std::vector<std::string> names;
    const auto add = [&names](std::string_view name) {
        // The first mention keeps its place, as both texts may name the same console.
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.emplace_back(name);
    };
    const auto words = [](std::string_view text, auto &&each) {
        std::size_t at = 0;
        while (at < text.size()) {
            while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
                ++at;
            std::size_t end = at;
            while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
                ++end;
            // Trailing white space leaves end equal to at, so no empty word is passed on.
            if (end > at)
                each(text.substr(at, end - at));
            at = end;
        }
    };
    words(active, add);
    words(commandLine, [&add](std::string_view word) {
        constexpr std::string_view key = "console=";
        // substr shortens the count for a word shorter than the key, so such a word compares
        // unequal instead of throwing.
        if (word.substr(0, key.size()) != key)
            return;
        std::string_view name = word.substr(key.size());
        // Without a comma find gives npos and the whole name stays; "ttyS0,115200n8" becomes
        // "ttyS0".
        name = name.substr(0, name.find(','));
        if (name.substr(0, 5) == "/dev/")
            name.remove_prefix(5);
        add(name);
    });
    return names;
}

} // namespace pellix
