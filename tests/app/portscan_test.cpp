// SPDX-License-Identifier: GPL-3.0-or-later
// The port scan over a made-up sysfs and /dev in a temporary directory: what
// it takes for a USB adapter, an on-board UART, a reserved UART name with no
// chip, a tty without a device, and the console. Nothing real is read: the
// scan is pointed at the temporary folders as the program's tests point it.

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "fakesystem.h"
#include "system/portscan.h"

namespace pellix {
namespace {

namespace fs = std::filesystem;

void write(const fs::path &file, const std::string &text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

struct FakeMachine
{
    QTemporaryDir dir;
    const testing::FakeSystemFolders folders{dir.path().toStdString()};

    FakeMachine()
    {
        const fs::path sys = folders.sys, dev = folders.dev;
        const fs::path ttys = sys / "class/tty";
        auto tty = [&](const std::string &name, const fs::path &device) {
            fs::create_directories(ttys / name);
            fs::create_directories(device);
            fs::create_directory_symlink(device, ttys / name / "device");
            write(dev / name, "");
        };
        // A USB adapter: the tty hangs below the USB interface, the USB
        // device above it has the ids and names.
        const fs::path usbDevice = sys / "devices/pci0000:00/usb1/1-2";
        write(usbDevice / "idVendor", "0403\n");
        write(usbDevice / "product", "FT232R USB UART\n");
        write(usbDevice / "serial", "A10K5Z2C\n");
        tty("ttyUSB0", usbDevice / "1-2:1.0/ttyUSB0");
        fs::create_directories(dev / "serial/by-id");
        fs::create_symlink("../../ttyUSB0",
                           dev / "serial/by-id/usb-FTDI_FT232R_A10K5Z2C-if00-port0");
        // On-board UARTs: a real one, the console's, and a reserved name.
        tty("ttyS0", sys / "devices/pnp0/00:01");
        write(ttys / "ttyS0/type", "4\n");
        tty("ttyS1", sys / "devices/pnp0/00:02");
        write(ttys / "ttyS1/type", "4\n");
        tty("ttyS2", sys / "devices/platform/serial8250/serial8250:0.2");
        write(ttys / "ttyS2/type", "0\n");
        // A UART whose node is missing in /dev.
        fs::create_directories(ttys / "ttyS3");
        fs::create_directory_symlink(sys / "devices/pnp0/00:01", ttys / "ttyS3/device");
        write(ttys / "ttyS3/type", "4\n");
        // A virtual terminal and the console entry: no device behind them.
        fs::create_directories(ttys / "tty0");
        write(dev / "tty0", "");
        write(ttys / "console/active", "tty0 ttyS1\n");
        write(fs::path(folders.proc) / "cmdline", "root=/dev/sda1 console=ttyS0,115200n8\n");
    }
};

TEST(PortScan, FindsDevicesFromSysfsAlone)
{
    FakeMachine machine;
    ASSERT_TRUE(machine.dir.isValid());
    const std::vector<SerialDevice> found = ScanSerialDevices();
    const std::vector<std::string> consoles = ScanConsoleNames();
    EXPECT_EQ(consoles, (std::vector<std::string>{"tty0", "ttyS1", "ttyS0"}));

    const std::string dev = machine.folders.dev;
    const std::vector<SerialDevice> offered = OfferedDevices(found, {});
    ASSERT_EQ(offered.size(), 3u); // ttyUSB0, ttyS0, ttyS1
    EXPECT_EQ(offered[0].path, dev + "/ttyUSB0");
    EXPECT_TRUE(offered[0].usb);
    EXPECT_EQ(offered[0].description, "FT232R USB UART");
    EXPECT_EQ(offered[0].serialNumber, "A10K5Z2C");
    EXPECT_EQ(offered[0].byIdPath, dev + "/serial/by-id/usb-FTDI_FT232R_A10K5Z2C-if00-port0");
    EXPECT_EQ(offered[1].path, dev + "/ttyS0");
    EXPECT_FALSE(offered[1].usb);
    EXPECT_EQ(offered[2].path, dev + "/ttyS1");

    const PortNames names = MapPorts({}, found, consoles);
    // The adapter by its by-id link, which follows it to any ttyUSB number.
    EXPECT_EQ(names.deviceFor(1), dev + "/serial/by-id/usb-FTDI_FT232R_A10K5Z2C-if00-port0");
    EXPECT_EQ(names.deviceFor(2), ""); // both UARTs carry a console
}

// Every COM pick and Connect scans again: what the user asked for on the
// command line (a --comN device, --allow-console) must come through it.
TEST(PortScan, RescanKeepsWhatTheCommandLineSaid)
{
    FakeMachine machine;
    for (const bool allowConsole : {false, true}) {
        PortNames names = SystemPortNames({"", "/nonexistent/pellix-test-com2", "", ""});
        names.setAllowConsole(allowConsole);
        const PortNames again = RescanPortNames(names);
        EXPECT_EQ(again.allowConsole(), allowConsole);
        EXPECT_EQ(again.deviceFor(2), "/nonexistent/pellix-test-com2");
        EXPECT_EQ(again.deviceFor(1), names.deviceFor(1));
        EXPECT_EQ(again.deviceFor(3), names.deviceFor(3));
    }
}

TEST(PortScan, NothingThereNothingFound)
{
    QTemporaryDir empty;
    const testing::FakeSystemFolders folders(empty.path().toStdString());
    EXPECT_TRUE(ScanSerialDevices().empty());
    EXPECT_TRUE(ScanConsoleNames().empty());
}

} // namespace
} // namespace pellix
