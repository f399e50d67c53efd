// SPDX-License-Identifier: GPL-3.0-or-later
// The window over a network port: "COM 1" is rfc2217://127.0.0.1:PORT of a
// ser2net started here, bridging to the simulated UPS's pseudo-terminal with
// a speed of its own (9600 7E1) that the program's RFC 2217 negotiation must
// replace. Skipped where ser2net is missing, except under CI=true.

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include "fakesystem.h"
#include "guifixture.h"
#include "system/portscan.h"

using namespace pellix;
using pellix::testing::Program;

namespace {

// ser2net with a configuration of our own (never the system's), no UUCP
// locks, in the foreground, on 127.0.0.1 only.
class Ser2net
{
public:
    ~Ser2net() { stop(); }

    QString start(const QString &device)
    {
        {
            QTcpServer probe;
            probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
            m_port = probe.serverPort();
        }
        const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the ser2net configuration");
        file.write(QStringLiteral("connection: &ups\n"
                                  "    accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                                  "    connector: serialdev,%2,9600e71,local\n")
                       .arg(m_port)
                       .arg(device)
                       .toUtf8());
        file.close();
        m_process.start(QStringLiteral("ser2net"),
                        {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config,
                         QStringLiteral("-P"), m_dir.filePath(QStringLiteral("ser2net.pid"))});
        m_process.waitForStarted();
        // Ready once it takes a connection (closed at once; ser2net frees
        // the port again).
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), m_port);
            if (probe.waitForConnected(100)) {
                probe.disconnectFromHost();
                QTest::qWait(300);
                break;
            }
            QTest::qWait(50);
        }
        return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_port);
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace

class TestNetworkPort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ser2net")).isEmpty()) {
            if (qgetenv("CI") == "true")
                QFAIL("ser2net is missing");
            QSKIP("ser2net is missing (scripts/install-deps.sh --test installs it)");
        }
    }
    void readAndVerifiedSave();
    void serverGoingAwayIsReportedOnce();
    void connectingKeepsTheEventLoopRunning();
};

void TestNetworkPort::readAndVerifiedSave()
{
    Ser2net server;
    QString address;
    Program program([&](const QString &pty) {
        address = server.start(pty);
        return address.toStdString();
    });
    // The choice shows the address as it was given.
    QVERIFY2(program.port(1)->toolTip().startsWith(address),
             qPrintable(program.port(1)->toolTip()));

    // As the program runs, the COM pick and Connect look for ports again
    // (here on a machine with none): the address given for COM 1 stays.
    QTemporaryDir machine;
    const pellix::testing::FakeSystemFolders folders(machine.path().toStdString());
    FormCorvaneTessor->setPortRescan([](const PortNames &names) { return RescanPortNames(names); });

    program.chooseVoltage("230 Voltage");
    Program::click(program.port(1));
    QVERIFY2(program.port(1)->toolTip().startsWith(address),
             qPrintable(program.port(1)->toolTip()));
    Program::click(program.button(1));
    QTRY_COMPARE_WITH_TIMEOUT(program.statusText(), QString(" Reading data from UPS completed"),
                              10000);
    QVERIFY2(program.boxes.shown.empty(),
             program.boxes.shown.empty() ? "" : program.boxes.shown.front().text.c_str());
    const QString delay = program.editText(3);
    QCOMPARE(delay, QString::fromStdString(program.ups.ups().registers().registers.at("TD")));

    const QString wanted =
        delay == QLatin1String("60") ? QStringLiteral("90") : QStringLiteral("60");
    auto *edit = Program::mainChild<QLineEdit>("MaskEdit3");
    edit->selectAll();
    QTest::keyClicks(edit, wanted);
    Program::click(program.button(4));
    QTRY_COMPARE_WITH_TIMEOUT(program.statusText(), QString(" Saving Complete (verified)"), 15000);
    QCOMPARE(QString::fromStdString(program.ups.ups().registers().registers.at("TD")), wanted);
    QVERIFY(program.boxes.shown.empty());
}

void TestNetworkPort::serverGoingAwayIsReportedOnce()
{
    Ser2net server;
    Program program([&](const QString &pty) { return server.start(pty).toStdString(); });
    program.chooseVoltage("230 Voltage");
    Program::click(program.port(1));
    Program::click(program.button(1));
    // Mid-read: after the identification, before the last register.
    QTRY_VERIFY_WITH_TIMEOUT(program.ups.ups().commands().size() >= 2, 10000);
    server.stop();
    QTRY_COMPARE_WITH_TIMEOUT(program.boxes.shown.size(), std::size_t(1), 5000);
    QCOMPARE(program.boxes.shown[0].text, std::string("The connection to the UPS was lost"));
    QTest::qWait(1000);
    QCOMPARE(program.boxes.shown.size(), std::size_t(1));
    QVERIFY(program.button(1)->isEnabled()); // usable again: Connect can be pressed
}

// A server that takes the connection and never answers the offer of COM
// port control: Connect gives up after the negotiation's time with the
// reason, and the event loop ran all the while (the window repaints).
void TestNetworkPort::connectingKeepsTheEventLoopRunning()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const QString address = QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent.serverPort());
    Program program([&](const QString &) { return address.toStdString(); });
    program.chooseVoltage("230 Voltage");
    Program::click(program.port(1));

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(100);
    QElapsedTimer clock;
    clock.start();
    Program::click(program.button(1)); // returns when the open has given up
    const qint64 took = clock.elapsed();

    QVERIFY2(took >= 2500 && took < 10000, qPrintable(QString::number(took)));
    QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    QCOMPARE(program.boxes.shown.size(), std::size_t(1));
    QCOMPARE(program.boxes.shown[0].text, std::string("Cannot initialize COM port"));
    QVERIFY2(program.boxes.shown[0].details.find("did not answer the offer of COM port control") !=
                 std::string::npos,
             program.boxes.shown[0].details.c_str());
    QVERIFY(program.button(1)->isEnabled());
}

QTEST_MAIN(TestNetworkPort)
#include "tst_networkport.moc"
