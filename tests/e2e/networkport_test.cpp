// SPDX-License-Identifier: GPL-3.0-or-later
// The link host over an rfc2217:// port whose server is a QTcpServer of the
// test on 127.0.0.1: it speaks just enough RFC 2217 to confirm the line as
// the test says, answers the UPS's commands as the simulated UPS does, and
// sends what the test gives it. What the line's settings do to the open and
// to a connected port.

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

#include "core/netserial/telnetcomport.h"
#include "hostrig.h"
#include "qt/serial/networkportadapter.h"
#include "sim/simulatedups.h"

namespace pellix {
namespace {

using namespace std::chrono_literals;
using T = TelnetComPort;
using testing::runUntil;

std::string bytes(std::initializer_list<int> codes)
{
    std::string out;
    for (const int c : codes)
        out += static_cast<char>(c);
    return out;
}

std::string answer(int command, std::initializer_list<int> value)
{
    return bytes({T::kIac, T::kSb, T::kComPort, command + T::kServerOffset}) + bytes(value) +
           bytes({T::kIac, T::kSe});
}

class ComPortServer
{
public:
    explicit ComPortServer(int flowControl)
    {
        m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, flowControl] {
            m_client = m_server.nextPendingConnection();
            const std::string confirm = bytes({T::kIac, T::kDo, T::kComPort}) +
                                        answer(1, {0, 0, 0x12, 0xC0}) + answer(2, {8}) +
                                        answer(3, {1}) + answer(4, {1}) + answer(5, {flowControl});
            m_client->write(confirm.data(), static_cast<qint64>(confirm.size()));
            QObject::connect(m_client, &QTcpSocket::readyRead, m_client, [this] {
                // The UPS's commands carry no 0xFF; the Telnet commands
                // around them are taken out.
                const QByteArray got = m_client->readAll();
                std::string line;
                for (qsizetype i = 0; i < got.size(); ++i) {
                    if (static_cast<std::uint8_t>(got[i]) != T::kIac) {
                        line += got[i];
                        continue;
                    }
                    if (i + 1 < got.size() && static_cast<std::uint8_t>(got[i + 1]) == T::kSb) {
                        i = got.indexOf(bytes({T::kIac, T::kSe}).c_str(), i + 2) + 1;
                        if (i <= 0)
                            break;
                    } else {
                        i += 2;
                    }
                }
                const std::string reply = m_ups.receive(line);
                m_client->write(reply.data(), static_cast<qint64>(reply.size()));
            });
        });
    }
    std::string address() const
    {
        return "rfc2217://127.0.0.1:" + std::to_string(m_server.serverPort());
    }
    void send(const std::string &data)
    {
        m_client->write(data.data(), static_cast<qint64>(data.size()));
    }

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    sim::SimulatedUps m_ups;
};

struct Rig : testing::HostRig
{
    explicit Rig(const std::string &address) : HostRig(address)
    {
        QObject::connect(&host.networkPort(), &NetworkPortAdapter::lost, &host,
                         [this](const QString &) { ++lostSignals; });
    }
    int lostSignals = 0;
};

// The UPS has no handshake lines: a server that keeps flow control on
// fails the open with the reason.
TEST(NetworkPort, FlowControlLeftOnFailsTheOpen)
{
    ComPortServer server(3); // hardware flow control
    Rig rig(server.address());
    rig.link.LMDButton1Click();
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].text, "Cannot initialize COM port");
    EXPECT_NE(rig.boxes.shown[0].details.find("hardware (RTS/CTS) flow control, not no flow "
                                              "control"),
              std::string::npos)
        << rig.boxes.shown[0].details;
    EXPECT_FALSE(rig.link.connected());
}

// Once connected, a notice that the line runs at another speed (another
// client of the server set it) is a lost connection with the reason,
// reported once.
TEST(NetworkPort, LineChangedWhileConnectedIsALostConnection)
{
    ComPortServer server(1);
    Rig rig(server.address());
    rig.link.LMDButton1Click();
    ASSERT_TRUE(rig.waitForStop());
    ASSERT_TRUE(rig.boxes.shown.empty()) << rig.boxes.shown.front().details;
    ASSERT_TRUE(rig.link.connected());

    server.send(answer(1, {0, 0, 0x25, 0x80}) + answer(1, {0, 0, 0x4B, 0x00})); // 9600, 19200
    ASSERT_TRUE(runUntil([&] { return !rig.boxes.shown.empty(); }, 5s));
    testing::runFor(300ms); // nothing more comes
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].text, "The connection to the UPS was lost");
    EXPECT_NE(rig.boxes.shown[0].details.find("the server changed the line to 9600 baud"),
              std::string::npos)
        << rig.boxes.shown[0].details;
    EXPECT_EQ(rig.lostSignals, 1);
    EXPECT_FALSE(rig.link.connected());
}

// What a server said as it turned the client away, as the in-use message
// quotes it: its white space folded first (Latin-1 blanks too), then its
// other control bytes made blanks, and no more than 80 characters of it.
TEST(NetworkPort, ServerWordsAreOneShortLine)
{
    const struct
    {
        QByteArray said;
        QString quoted;
    } cases[] = {
        {"Port\r\n  in\x01use\tby\x7f other\r\n", QStringLiteral("Port in use by  other")},
        {"\x01"
         "busy",
         QStringLiteral(" busy")},
        {"a\xA0\x85 b", QStringLiteral("a b")},
        {QByteArray(100, 'x'), QString(80, QLatin1Char('x')) + QStringLiteral("...")},
        {"", QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ServerWords(c.said), c.quoted) << c.said.toStdString();
}

} // namespace
} // namespace pellix
