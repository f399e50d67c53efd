// SPDX-License-Identifier: GPL-3.0-or-later
// What pellix-config maps, watched through the dynamic loader's own account
// (LD_DEBUG=files, one file per process): a command, an answer and a read
// over a pseudo-terminal load no library of the window (Qt Gui and Widgets,
// X11 and xcb, EGL and GL, fontconfig, freetype, harfbuzz), which is what
// makes them start as fast as a Qt Core program; a start of the window loads
// the window library. And a window library that is missing or broken ends
// the start with its path and the loader's reason, exit status 1, while the
// command line still answers.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simprocess.h"

namespace {

using pellix::sim::testing::SimProgram;

constexpr const char *kWindowLibrary = "pellix-config-window.so";

struct Watched
{
    int exitCode = -1;
    bool crashed = false;
    std::string out;
    std::string err;
    std::string loaded; // every "file=" line of the loader's account
};

// The ports the window would open, none of them a real device.
const QStringList kNoPorts = {"--com1", "/nonexistent/a", "--com2", "/nonexistent/b",
                              "--com3", "/nonexistent/c", "--com4", "/nonexistent/d"};

// Starts `program` with the loader writing its account into a folder of the
// test's own. With a `display`, Qt draws offscreen; without, no display
// variable is left. `untilOutput`: once that text is on standard output, the
// program is sent SIGTERM (the window then closes as on any signal).
Watched RunWatched(const QString &program, const QStringList &args, bool display = false,
                   const QString &untilOutput = {})
{
    Watched run;
    QTemporaryDir runtime;
    QTemporaryDir account;
    if (!runtime.isValid() || !account.isValid()) {
        ADD_FAILURE() << "no temporary folder";
        return run;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    if (display)
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("XDG_STATE_HOME"), runtime.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    environment.insert(QStringLiteral("LD_DEBUG_OUTPUT"), account.filePath(QStringLiteral("ld")));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << process.errorString().toStdString();
        return run;
    }
    if (!untilOutput.isEmpty()) {
        QByteArray out;
        while (!out.contains(untilOutput.toUtf8()) && process.waitForReadyRead(30000))
            out += process.readAllStandardOutput();
        run.out = out.toStdString();
        if (!out.contains(untilOutput.toUtf8()))
            ADD_FAILURE() << untilOutput.toStdString() << " never came; standard error:\n"
                          << process.readAllStandardError().toStdString();
        process.terminate();
    }
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "pellix-config did not end";
    }
    run.out += process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();

    const QDir folder(account.path());
    for (const QString &name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.contains("file="))
                run.loaded += line.toStdString() + "\n";
    }
    return run;
}

// The libraries only a window needs, as the loader names them.
const std::vector<std::string> kWindowOnly = {
    "libQt6Gui.so",   "libQt6Widgets.so", "libX11.so",    "libxcb",
    "libEGL.so",      "libGL.so",         "libGLX.so",    "libOpenGL.so",
    "libfontconfig.", "libfreetype.",     "libharfbuzz.", kWindowLibrary,
};

struct CommandCase
{
    const char *name;
    QStringList args; // "DEVICE" is replaced by the simulator's pseudo-terminal
    bool withSimulator = false;
};

void PrintTo(const CommandCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandLibraries : public ::testing::TestWithParam<CommandCase>
{
};

TEST_P(CommandLibraries, LoadNothingOfTheWindow)
{
    const CommandCase &c = GetParam();
    std::unique_ptr<SimProgram> sim;
    QStringList args = c.args;
    if (c.withSimulator) {
        sim = std::make_unique<SimProgram>(QStringList{});
        const std::string device = sim->devicePath();
        ASSERT_FALSE(device.empty()) << "the simulator named no pseudo-terminal";
        args.replaceInStrings(QStringLiteral("DEVICE"), QString::fromStdString(device));
    }
    const Watched run = RunWatched(QStringLiteral(PELLIX_CONFIG), args);
    ASSERT_FALSE(run.crashed) << run.err;
    ASSERT_NE(run.loaded, "") << "the loader wrote no account";
    ASSERT_NE(run.loaded.find("libQt6Core.so"), std::string::npos)
        << "the account names no Qt Core; it is not the account of this program:\n"
        << run.loaded;
    if (sim) {
        // A busy machine may hold the simulator up past a tick, and the read
        // then ends out of step (1); either way it went over the line.
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.err;
        EXPECT_TRUE(sim->waitForOutput(QStringLiteral(" > "))) << "nothing reached the simulator";
    } else {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out, "");
    }
    for (const std::string &library : kWindowOnly)
        EXPECT_EQ(run.loaded.find(library), std::string::npos) << library << " loaded:\n"
                                                               << run.loaded;
}

INSTANTIATE_TEST_SUITE_P(
    Program, CommandLibraries,
    ::testing::Values(CommandCase{"Version", {"--version"}}, CommandCase{"Help", {"--help-all"}},
                      CommandCase{"ListPorts", QStringList{"--list-ports"} + kNoPorts},
                      CommandCase{"Fields", {"fields"}}, CommandCase{"Ports", {"ports"}},
                      CommandCase{"Read", {"read", "--port", "DEVICE", "--voltage", "230"}, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The window starts through its library: the --demo UPS is announced from
// inside it, and a signal closes the window as it always has.
TEST(WindowLibrary, StartingTheWindowLoadsIt)
{
    const Watched run =
        RunWatched(QStringLiteral(PELLIX_CONFIG), QStringList{"--demo"} + kNoPorts.mid(2), true,
                   QStringLiteral("Simulated UPS on "));
    ASSERT_FALSE(run.crashed) << run.err;
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.err;
    for (const std::string library : {kWindowLibrary, "libQt6Widgets.so"})
        EXPECT_NE(run.loaded.find(library), std::string::npos) << library << " not loaded:\n"
                                                               << run.loaded;
}

// A copy of the program in a folder of the test's own, bin/ beside lib/ as
// when installed, where no window library is beside it.
class WindowLibraryElsewhere : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("bin")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(PELLIX_CONFIG), program()));
        installed = QDir::cleanPath(m_root.filePath(
            QStringLiteral("bin/") + QStringLiteral(PELLIX_WINDOW_LIBRARY_FROM_BINDIR) +
            QStringLiteral("/") + kWindowLibrary));
    }
    QString program() const { return m_root.filePath(QStringLiteral("bin/pellix-config")); }
    // Puts `bytes` where the installed window library would be.
    void install(const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).path()));
        QFile file(installed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QString installed;

private:
    QTemporaryDir m_root;
};

TEST_F(WindowLibraryElsewhere, MissingOrBrokenEndsWithItsPathAndReason)
{
    const struct
    {
        const char *name;
        std::optional<QByteArray> bytes; // nothing: no file at all
    } cases[] = {{"missing", std::nullopt}, {"not a library", QByteArray("not a library\n")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes)
            install(*c.bytes);
        const Watched run = RunWatched(program(), kNoPorts, true);
        ASSERT_FALSE(run.crashed) << run.err;
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        const std::string expected =
            "pellix-config: cannot load the window library " + installed.toStdString() + ": ";
        EXPECT_EQ(run.err.rfind(expected, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line:\n" << run.err;
        EXPECT_GT(run.err.size(), expected.size() + 1) << "the loader's reason is missing";
        // The command line does not need the library.
        const Watched version = RunWatched(program(), {"--version"});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.out, "pellix-config " PELLIX_VERSION "\n");
    }
}

TEST_F(WindowLibraryElsewhere, FoundAtTheInstalledPlace)
{
    QFile built(QFileInfo(QStringLiteral(PELLIX_CONFIG)).dir().filePath(kWindowLibrary));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    install(built.readAll());
    const Watched run = RunWatched(program(), QStringList{"--demo"} + kNoPorts.mid(2), true,
                                   QStringLiteral("Simulated UPS on "));
    ASSERT_FALSE(run.crashed) << run.err;
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.err;
    EXPECT_NE(run.loaded.find(installed.toStdString()), std::string::npos) << run.loaded;
}

} // namespace
