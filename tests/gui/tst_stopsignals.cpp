// SPDX-License-Identifier: GPL-3.0-or-later
// The window and SIGINT, SIGTERM and SIGHUP, caught as the program catches
// them: the window closes as DisConnect closes it, which ends the program,
// and the port's lock goes with it; a save that has begun sends its
// remaining set commands first, the read-back skipped. Against the
// simulated UPS on a pseudo-terminal, with a lock folder of the test's own.
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <csignal>

#include "guifixture.h"
#include "qt/frontend/stopsignals.h"

using namespace pellix;
using pellix::testing::Program;

class TestStopSignals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_locks.isValid());
        qputenv("PELLIX_LOCK_DIR", m_locks.path().toLocal8Bit());
        CatchStopSignals();
    }
    void init()
    {
        m_program = std::make_unique<Program>();
        m_program->forms->closeOnStopSignals();
    }
    void cleanup() { m_program.reset(); }

    void connectedWindowCloses_data();
    void connectedWindowCloses();
    void saveThatBeganSendsItsSetCommandsFirst();

private:
    void connectAndRead()
    {
        m_program->chooseVoltage("230 Voltage");
        Program::click(m_program->port(1));
        Program::click(m_program->button(1));
        QTRY_COMPARE_WITH_TIMEOUT(m_program->statusText(),
                                  QString(" Reading data from UPS completed"), 5000);
    }
    QStringList lockFolder() const
    {
        return QDir(m_locks.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    static bool isSetCommand(const std::string &command)
    {
        return command == "Xw" || command.find('=') != std::string::npos;
    }

    QTemporaryDir m_locks;
    std::unique_ptr<Program> m_program;
};

void TestStopSignals::connectedWindowCloses_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// Connected, with an edit the UPS does not hold: no question is asked (no
// one is there to answer it), the program ends and its lock is gone.
void TestStopSignals::connectedWindowCloses()
{
    QFETCH(int, signal);
    connectAndRead();
    QCOMPARE(lockFolder().size(), 1);
    Program::click(m_program->button(5)); // factory defaults: unsaved edits
    const std::size_t boxes = m_program->boxes.shown.size();
    QSignalSpy closed(FormNormalInputVoltage, &TFormNormalInputVoltage::closed);
    ::raise(signal);
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 5000);
    QCOMPARE(m_program->forms->stopSignal(), signal);
    QCOMPARE(m_program->boxes.shown.size(), boxes);
    QCOMPARE(lockFolder(), QStringList());
}

void TestStopSignals::saveThatBeganSendsItsSetCommandsFirst()
{
    connectAndRead();
    const auto &received = m_program->ups.ups().commands();
    const std::size_t before = received.size();
    QSignalSpy closed(FormNormalInputVoltage, &TFormNormalInputVoltage::closed);
    Program::click(m_program->button(4));
    QTRY_VERIFY_WITH_TIMEOUT(received.size() > before && received.back() == "Xw", 5000);
    ::raise(SIGTERM);
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 5000);
    QTest::qWait(300); // what was written has reached the simulator
    std::vector<std::string> sent(received.begin() + static_cast<std::ptrdiff_t>(before),
                                  received.end());
    QCOMPARE(sent.size(), std::size_t(9));
    for (const std::string &command : sent)
        QVERIFY2(isSetCommand(command), command.c_str()); // no read-back query
    QCOMPARE(lockFolder(), QStringList());
}

QTEST_MAIN(TestStopSignals)
#include "tst_stopsignals.moc"
