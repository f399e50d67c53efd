// SPDX-License-Identifier: GPL-3.0-or-later
// What "COM 1".."COM 4" stand for while the program runs, over a made-up
// sysfs and /dev in a temporary folder: an adapter plugged in after start is
// offered without a restart and read through its /dev/serial/by-id link
// (which leads, through a made-up ttyUSB node, to the simulated UPS's
// pseudo-terminal); a --comN device keeps its number; the console's UART is
// never offered. No real device is read or opened.

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "core/panel/savecheck.h"
#include "fakesystem.h"
#include "guifixture.h"
#include "system/portscan.h"

using namespace pellix;
using pellix::testing::Program;

namespace {

namespace fs = std::filesystem;

void write(const fs::path &file, const std::string &text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

constexpr auto kById = "usb-Pellix_Test_Cable_A1B2-if00-port0";
// In a PortsProgram's options: the simulated UPS's pseudo-terminal.
constexpr auto kTheUps = "<the simulated UPS>";

// A machine whose only serial ports are two on-board UARTs, the first of
// them the system console; adapters are plugged in by the test.
struct FakeMachine
{
    QTemporaryDir dir;
    // The port scan and the console check read this machine, not the real one.
    const pellix::testing::FakeSystemFolders folders{dir.path().toStdString()};

    FakeMachine()
    {
        for (const char *uart : {"ttyS0", "ttyS1"}) {
            const fs::path device = sys() / "devices/pnp0" / uart;
            fs::create_directories(device);
            fs::create_directories(ttys() / uart);
            fs::create_directory_symlink(device, ttys() / uart / "device");
            write(ttys() / uart / "type", "4\n");
            write(dev() / uart, "");
        }
        write(ttys() / "console/active", "ttyS0\n");
        write(fs::path(folders.proc) / "cmdline", "console=ttyS0,115200n8\n");
    }
    fs::path sys() const { return folders.sys; }
    fs::path dev() const { return folders.dev; }
    fs::path ttys() const { return sys() / "class/tty"; }

    // A USB adapter as the kernel and udev announce it: its tty under the
    // USB interface, the node, and the by-id link. The node leads to `node`.
    std::string plugIn(const std::string &name, const std::string &node)
    {
        const fs::path usb = sys() / "devices/pci0000:00/usb1/1-2";
        write(usb / "idVendor", "0403\n");
        write(usb / "product", "Test Cable\n");
        write(usb / "serial", "A1B2\n");
        fs::create_directories(usb / "1-2:1.0" / name);
        fs::create_directories(ttys() / name);
        fs::create_directory_symlink(usb / "1-2:1.0" / name, ttys() / name / "device");
        fs::create_symlink(node, dev() / name);
        fs::create_directories(dev() / "serial/by-id");
        fs::create_symlink("../../" + name, dev() / "serial/by-id" / kById);
        return (dev() / "serial/by-id" / kById).string();
    }
    void pullOut(const std::string &name)
    {
        fs::remove_all(ttys() / name);
        fs::remove(dev() / name);
        fs::remove_all(dev() / "serial");
    }
};

struct PortsProgram
{
    FakeMachine machine;
    sim::QtPtyUps ups;
    testing::RecordingBoxes boxes;
    std::unique_ptr<FormSet> forms;

    explicit PortsProgram(const std::array<std::string, 4> &options = {}, bool allowConsole = false)
    {
        QString error;
        if (!ups.start(&error))
            qFatal("no pseudo-terminal for the simulated UPS: %s", qPrintable(error));
        std::array<std::string, 4> devices = options;
        for (std::string &device : devices)
            if (device == kTheUps)
                device = ups.devicePath().toStdString();
        PortNames names = SystemPortNames(devices);
        names.setAllowConsole(allowConsole); // --allow-console
        forms = std::make_unique<FormSet>(names, &boxes);
        FormCorvaneTessor->setPortRescan(
            [](const PortNames &names) { return RescanPortNames(names); });
        FormNormalInputVoltage->show();
        Program::click(FormNormalInputVoltage->findChild<QRadioButton *>("RadioGroup1Item3"));
        Program::click(FormNormalInputVoltage->findChild<QPushButton *>("LMDButton1"));
    }
    static QRadioButton *port(int n)
    {
        return Program::mainChild<QRadioButton>(
            ("RadioGroup1Item" + std::to_string(n - 1)).c_str());
    }
    static QString status() { return Program::mainChild<QLabel>("StatusPanel1")->text(); }
    static QPushButton *connectButton()
    {
        return FormCorvaneTessor->findChild<QPushButton *>("LMDButton1");
    }
};

} // namespace

class TestPorts : public QObject
{
    Q_OBJECT

private slots:
    void adapterPluggedInAfterStart();
    void adapterPulledOutIsNoLongerOffered();
    void anOptionKeepsItsNumber();
    void allowConsoleHoldsAcrossScans_data();
    void allowConsoleHoldsAcrossScans();
    void anotherAdapterOnTheSameNumberIsAnotherUnit();
};

void TestPorts::adapterPluggedInAfterStart()
{
    PortsProgram program;
    const std::string dev = program.machine.folders.dev;
    // Only the UART that is not the console.
    QCOMPARE(PortsProgram::port(1)->toolTip(),
             QString::fromStdString(dev + "/ttyS1\non-board serial port"));
    QCOMPARE(PortsProgram::port(2)->toolTip(), QString("no device"));

    Program::click(PortsProgram::port(2));
    Program::click(FormCorvaneTessor->findChild<QPushButton *>("LMDButton1"));
    QCOMPARE(program.boxes.shown.size(), 1u);
    QCOMPARE(program.boxes.shown[0].details,
             "No serial device is behind COM 2.\nPlug in the adapter and try again, or name the "
             "device with --com2.");

    // The technician plugs the cable in now, without restarting.
    const std::string byId =
        program.machine.plugIn("ttyUSB0", program.ups.devicePath().toStdString());
    Program::click(PortsProgram::port(1)); // picking a choice looks again
    QCOMPARE(PortsProgram::port(1)->toolTip(),
             QString::fromStdString(byId + "\nTest Cable, serial A1B2, now " + dev + "/ttyUSB0"));
    QCOMPARE(PortsProgram::port(2)->toolTip(),
             QString::fromStdString(dev + "/ttyS1\non-board serial port"));
    Program::click(FormCorvaneTessor->findChild<QPushButton *>("LMDButton1"));
    QTRY_COMPARE_WITH_TIMEOUT(PortsProgram::status(), QString(" Reading data from UPS completed"),
                              10000);
    // The by-id link was the only way to the simulated UPS.
    QCOMPARE(program.boxes.shown.size(), 1u);
}

// Connect alone looks again too: an adapter gone since the choice was made
// is not opened under its old name.
void TestPorts::adapterPulledOutIsNoLongerOffered()
{
    PortsProgram program;
    program.machine.plugIn("ttyUSB0", program.ups.devicePath().toStdString());
    Program::click(PortsProgram::port(1));
    QVERIFY(PortsProgram::port(1)->toolTip().contains(QString::fromLatin1(kById)));
    program.machine.pullOut("ttyUSB0");
    Program::click(FormCorvaneTessor->findChild<QPushButton *>("LMDButton1"));
    QCOMPARE(program.boxes.shown.size(), 1u);
    QCOMPARE(program.boxes.shown[0].text, std::string("Cannot initialize COM port"));
    QVERIFY(program.boxes.shown[0].details.find("/ttyS1") != std::string::npos);
}

// A device named with --com1 stays COM 1 however often the ports are found
// again; the adapter takes the next number, the console's UART none.
void TestPorts::anOptionKeepsItsNumber()
{
    PortsProgram program({"/nonexistent/pellix-test-com1", "", "", ""});
    const std::string dev = program.machine.folders.dev;
    const std::string byId =
        program.machine.plugIn("ttyUSB0", program.ups.devicePath().toStdString());
    Program::click(PortsProgram::port(2));
    const QStringList expected = {
        "/nonexistent/pellix-test-com1",
        QString::fromStdString(byId + "\nTest Cable, serial A1B2, now " + dev + "/ttyUSB0"),
        QString::fromStdString(dev + "/ttyS1\non-board serial port"), "no device"};
    for (int n = 1; n <= 4; ++n)
        QCOMPARE(PortsProgram::port(n)->toolTip(), expected[n - 1]);
    Program::click(FormCorvaneTessor->findChild<QPushButton *>("LMDButton1"));
    QTRY_COMPARE_WITH_TIMEOUT(PortsProgram::status(), QString(" Reading data from UPS completed"),
                              10000);
}

void TestPorts::allowConsoleHoldsAcrossScans_data()
{
    QTest::addColumn<bool>("allowConsole");
    QTest::newRow("with --allow-console") << true;
    QTest::newRow("without") << false;
}

// The UPS hangs on the console's port: the fake machine's console UART is
// the simulated UPS's pseudo-terminal, named with --com1. The COM pick and
// Connect both scan the ports again; the option must hold through them.
void TestPorts::allowConsoleHoldsAcrossScans()
{
    QFETCH(bool, allowConsole);
    PortsProgram program({kTheUps, "", "", ""}, allowConsole);
    const fs::path consoleUart = program.machine.dev() / "ttyS0";
    fs::remove(consoleUart);
    fs::create_symlink(program.ups.devicePath().toStdString(), consoleUart);

    Program::click(PortsProgram::port(2));
    Program::click(PortsProgram::port(1));
    Program::click(PortsProgram::connectButton());
    if (allowConsole) {
        QTRY_COMPARE_WITH_TIMEOUT(PortsProgram::status(),
                                  QString(" Reading data from UPS completed"), 10000);
        QCOMPARE(program.boxes.shown.size(), 0u);
        return;
    }
    QCOMPARE(program.boxes.shown.size(), 1u);
    QCOMPARE(program.boxes.shown[0].text, std::string("Cannot initialize COM port"));
    QVERIFY2(program.boxes.shown[0].details.find("this is the system console") != std::string::npos,
             program.boxes.shown[0].details.c_str());
    QVERIFY(program.ups.ups().commands().empty());
}

// Two units, one after the other on the same cable position: the first
// adapter is pulled out and another, with another UPS, takes COM 1. Connect
// with unsaved edits of the first unit must not offer to keep them for the
// second, and reads it from its identification on.
void TestPorts::anotherAdapterOnTheSameNumberIsAnotherUnit()
{
    PortsProgram program;
    sim::QtPtyUps second;
    QString error;
    QVERIFY2(second.start(&error), qPrintable(error));
    program.machine.plugIn("ttyUSB0", program.ups.devicePath().toStdString());
    Program::click(PortsProgram::port(1));
    Program::click(PortsProgram::connectButton());
    QTRY_COMPARE_WITH_TIMEOUT(PortsProgram::status(), QString(" Reading data from UPS completed"),
                              10000);
    auto *edit = Program::mainChild<QLineEdit>("MaskEdit1");
    edit->selectAll();
    QTest::keyClicks(edit, "270");

    const auto firstUnitCommands = program.ups.ups().commandCount();
    program.machine.pullOut("ttyUSB0");
    program.machine.plugIn("ttyUSB1", second.devicePath().toStdString());
    program.boxes.confirmAnswer = true;
    Program::click(PortsProgram::connectButton());
    QCOMPARE(program.boxes.shown.size(), 1u);
    QCOMPARE(program.boxes.shown[0].text, std::string(kDiscardOnReadQuestion));
    // The whole read, the identification first, and the edits read over.
    QTRY_VERIFY_WITH_TIMEOUT(second.ups().commandCount() >= 9, 10000);
    QCOMPARE(second.ups().commands().front(), std::string("V?"));
    QTRY_VERIFY_WITH_TIMEOUT(Program::mainChild<QLineEdit>("MaskEdit1")->text() != QString("270"),
                             10000);
    QCOMPARE(program.ups.ups().commandCount(), firstUnitCommands);
}

QTEST_MAIN(TestPorts)
#include "tst_ports.moc"
