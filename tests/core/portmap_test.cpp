// SPDX-License-Identifier: GPL-3.0-or-later
// Which device each "COM n" stands for, from fake lists of what a scan found.
// Nothing here touches a device.

#include <gtest/gtest.h>

#include "core/link/portmap.h"

namespace pellix {
namespace {

// Builds lists of found devices, passes them to MapPorts with the console names and the explicitly
// named devices, and compares what the four COM numbers stand for. Explicit devices keep their
// numbers. The other numbers are filled with USB devices that have a by-id name, then USB devices
// without one, then UARTs by number, leaving out consoles and devices already used. Separate tests
// cover the descriptions, the reading of console names and a default PortNames. usb and uart take
// the place of the scan and differ in the flag that marks a USB device.
SerialDevice usb(std::string path, std::string byId = {}, std::string description = {},
                 std::string serial = {})
{
    return {std::move(path), std::move(byId), true, std::move(description), std::move(serial)};
}

SerialDevice uart(std::string path)
{
    return {std::move(path), {}, false, {}, {}};
}

// Puts the four answers in one array, so a single comparison shows the whole map on failure. COM
// numbers start at one, so element 0 is COM 1.
std::array<std::string, 4> devicesOf(const PortNames &names)
{
    return {names.deviceFor(1), names.deviceFor(2), names.deviceFor(3), names.deviceFor(4)};
}

struct MapCase
{
    const char *name;
    std::vector<SerialDevice> found;
    // Bare names in the form ConsoleNames returns: "ttyS0" keeps "/dev/ttyS0" from being offered.
    std::vector<std::string> consoles;
    std::array<std::string, 4> explicitDevices;
    std::array<std::string, 4> expected;
};

class PortMapTable : public ::testing::TestWithParam<MapCase>
{
};

TEST_P(PortMapTable, MapsComNumbers)
{
    const MapCase &c = GetParam();
    EXPECT_EQ(devicesOf(MapPorts(c.explicitDevices, c.found, c.consoles)), c.expected);
}

// A USB device that has a path below this directory is reported by it; one that has none is
// reported by its plain /dev path.
const std::string kById = "/dev/serial/by-id/";

// UARTs sort by number, not as text, which would put ttyS10 before ttyS2. Where six devices are
// found, the last two in order, ttyS3 and ttyS4, get no number. An explicit device is matched with
// a found one by its by-id path, so naming usb-A for COM 3 leaves only usb-B, which goes to COM 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortMapTable,
    ::testing::Values(
        MapCase{"NothingFoundMeansNoDevice", {}, {}, {}, {"", "", "", ""}},
        // Never a guessed /dev/ttyS path for a number without a device.
        MapCase{
            "OnlyTheConsoleUart", {uart("/dev/ttyS0")}, {"tty0", "ttyS0"}, {}, {"", "", "", ""}},
        MapCase{"UsbBeforeUartsConsoleLeftOut",
                {uart("/dev/ttyS0"), uart("/dev/ttyS1"), usb("/dev/ttyUSB0", kById + "usb-B")},
                {"ttyS0"},
                {},
                {kById + "usb-B", "/dev/ttyS1", "", ""}},
        // Plugged in the other order, ttyUSB numbers swap; COM numbers do not.
        MapCase{
            "UsbOrderFollowsByIdNames",
            {usb("/dev/ttyUSB0", kById + "usb-Zeta_1"), usb("/dev/ttyUSB1", kById + "usb-Alpha_2")},
            {},
            {},
            {kById + "usb-Alpha_2", kById + "usb-Zeta_1", "", ""}},
        MapCase{"UsbWithoutByIdAfterThoseWithOne",
                {usb("/dev/ttyACM0"), usb("/dev/ttyUSB3", kById + "usb-X")},
                {},
                {},
                {kById + "usb-X", "/dev/ttyACM0", "", ""}},
        MapCase{"UartsInNumberOrder",
                {uart("/dev/ttyS10"), uart("/dev/ttyS2"), uart("/dev/ttyS1")},
                {},
                {},
                {"/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS10", ""}},
        MapCase{"MoreThanFourFirstFourTaken",
                {uart("/dev/ttyS3"), uart("/dev/ttyS1"), usb("/dev/ttyUSB1", kById + "usb-B"),
                 uart("/dev/ttyS2"), usb("/dev/ttyUSB0", kById + "usb-A"), uart("/dev/ttyS4")},
                {"ttyS0"},
                {},
                {kById + "usb-A", kById + "usb-B", "/dev/ttyS1", "/dev/ttyS2"}},
        MapCase{"SameDeviceTwiceOfferedOnce",
                {uart("/dev/ttyS1"), uart("/dev/ttyS1"), uart("")},
                {},
                {},
                {"/dev/ttyS1", "", "", ""}},
        // An explicit device keeps its number and is never dropped, even the
        // console; the found devices fill the other numbers.
        MapCase{"ExplicitWinsFoundFillTheRest",
                {uart("/dev/ttyS1"), usb("/dev/ttyUSB0", kById + "usb-A")},
                {"ttyS0"},
                {"/tmp/pty", "", "/dev/ttyS0", ""},
                {"/tmp/pty", kById + "usb-A", "/dev/ttyS0", "/dev/ttyS1"}},
        MapCase{"DeviceNamedExplicitlyNotOfferedAgain",
                {usb("/dev/ttyUSB0", kById + "usb-A"), usb("/dev/ttyUSB1", kById + "usb-B")},
                {},
                {"", "", kById + "usb-A", ""},
                {kById + "usb-B", "", kById + "usb-A", ""}},
        MapCase{"AllFourExplicit",
                {usb("/dev/ttyUSB0", kById + "usb-A")},
                {},
                {"/a", "/b", "/c", "/d"},
                {"/a", "/b", "/c", "/d"}}),
    [](const ::testing::TestParamInfo<MapCase> &info) { return std::string(info.param.name); });

TEST(PortMap, DescriptionsGoWithTheirDevice)
{
    const PortNames names = MapPorts(
        {"/tmp/pty", "", "", ""},
        {uart("/dev/ttyS1"), usb("/dev/ttyUSB0", kById + "usb-FTDI_A1", "FT232R USB UART", "A1")},
        {});
    // COM 1 was named explicitly and is not among the found devices, so it has a device but no
    // description.
    EXPECT_EQ(names.descriptionFor(1), "");
    EXPECT_EQ(names.deviceFor(2), kById + "usb-FTDI_A1");
    // Joined from the description, the serial and the present path, which tells what the by-id
    // name stands for at the moment.
    EXPECT_EQ(names.descriptionFor(2), "FT232R USB UART, serial A1, now /dev/ttyUSB0");
    EXPECT_EQ(names.descriptionFor(3), "on-board serial port");
    EXPECT_EQ(names.descriptionFor(4), "");
    // With no description, serial or by-id name given, only the general text is left.
    EXPECT_EQ(DescribeDevice(usb("/dev/ttyACM0")), "USB serial adapter");
}

// Active consoles come first, then those from the command line, without repeats. A name is cut at
// the comma and loses "/dev/": in the third case "ttyS0,9600" is dropped as a repeat and
// "/dev/ttyAMA0" becomes "ttyAMA0". The word must begin with "console=", so "xconsole=ttyS2" gives
// nothing.
TEST(PortMap, ConsoleNamesFromSysfsAndCommandLine)
{
    struct Case
    {
        const char *active;
        const char *commandLine;
        std::vector<std::string> expected;
    } cases[] = {
        {"tty0 ttyS0\n", "", {"tty0", "ttyS0"}},
        {"", "BOOT_IMAGE=/vmlinuz root=/dev/sda1 console=ttyS1,115200n8 quiet", {"ttyS1"}},
        {"ttyS0\n",
         "console=tty0 console=ttyS0,9600 console=/dev/ttyAMA0",
         {"ttyS0", "tty0", "ttyAMA0"}},
        {"", "xconsole=ttyS2 console=", {}},
        {"", "", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConsoleNames(c.active, c.commandLine), c.expected) << c.active << c.commandLine;
}

TEST(PortNamesDefault, NoDeviceIsGuessed)
{
    const PortNames none;
    // 0 and 5 lie outside the four COM numbers; deviceFor answers them with no device and does not
    // throw.
    for (int n = 0; n <= 5; ++n)
        EXPECT_EQ(none.deviceFor(n), "") << n;
}

} // namespace
} // namespace pellix
