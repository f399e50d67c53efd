// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/serial/networkportadapter.h"

#include <QEventLoop>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "core/codec/escapedbytes.h"

namespace pellix {

namespace {

// How many of the first bytes are kept to tell a TLS server.
constexpr qsizetype kHeadBytes = 3;

} // namespace

NetworkPortAdapter::NetworkPortAdapter(QObject *parent) : QueuedPort(parent)
{
    m_clock.start();
}

NetworkPortAdapter::~NetworkPortAdapter()
{
    close();
}

void NetworkPortAdapter::setAddress(const NetAddress &address, const QString &text)
{
    m_address = address;
    m_text = text;
}

std::string NetworkPortAdapter::deviceBehind(int /*number*/)
{
    return NetAddressText(m_address);
}

std::string NetworkPortAdapter::openedDevice() const
{
    return isOpen() ? NetAddressText(m_address) : std::string();
}

void NetworkPortAdapter::setPortNumber(int)
{
    // The address is set by whoever chose this adapter for the number.
}

QString NetworkPortAdapter::where() const
{
    return m_text;
}

bool NetworkPortAdapter::isOpen() const
{
    return m_phase == Phase::Open && m_socket && !m_lost;
}

// A socket this adapter no longer hears from, aborted and deleted once the
// event loop is back (it may be inside one of its own signals now).
void NetworkPortAdapter::letGo(QAbstractSocket *socket)
{
    if (!socket)
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

// The connection let go of at once, without a word to its owner. Deleted
// later: this may run inside one of the socket's signals.
void NetworkPortAdapter::dropSocket()
{
    letGo(m_socket.release());
}

void NetworkPortAdapter::close()
{
    m_lost = true; // nothing of a closed port is reported
    dropSocket();
    m_telnet.reset();
    m_lossReason.clear();
    letGo(std::exchange(m_tlsProbe, nullptr));
    dropReceived();
    if (m_phase != Phase::Failed)
        m_phase = Phase::Idle;
    if (m_openLoop)
        m_openLoop->quit();
}

void NetworkPortAdapter::failOpen(PortErrorKind kind, NetOpenFailure failure, const QString &why)
{
    if (m_phase == Phase::Open || m_phase == Phase::Failed || m_phase == Phase::Idle)
        return;
    m_openError =
        PortOpenError{kind, why.toStdString(), NetworkOpenFailure{failure, where().toStdString()}};
    m_phase = Phase::Failed;
    if (m_openLoop)
        m_openLoop->quit();
}

std::optional<PortOpenError> NetworkPortAdapter::open()
{
    close();
    m_openError.reset();
    m_serverSaid.clear();
    m_tlsProblems.clear();
    m_tlsAlert = false;
    m_tcpConnected = false;
    m_head.clear();
    m_lossReason.clear();
    m_lastWrite = -1;
    m_slowestAnswer = -1;
    restartRecords();
    m_phase = Phase::Connecting;

    if (m_address.tls) {
        if (!QSslSocket::supportsSsl())
            return PortOpenError{
                PortErrorKind::ENullApi,
                where().toStdString() + ": TLS is not available on this machine (no TLS library "
                                        "for Qt).",
                NetworkOpenFailure{NetOpenFailure::NoTlsLibrary, where().toStdString()}};
        auto *tls = new QSslSocket;
        tls->setPeerVerifyMode(QSslSocket::VerifyPeer);
        connect(tls, &QSslSocket::encrypted, this, &NetworkPortAdapter::handleConnected);
        connect(tls, &QSslSocket::connected, this, [this] { m_tcpConnected = true; });
        connect(tls, &QSslSocket::alertReceived, this, [this] { m_tlsAlert = true; });
        connect(tls, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            // Recorded for the message; never ignored, so the handshake fails.
            for (const QSslError &error : errors) {
                if (!m_tlsProblems.isEmpty())
                    m_tlsProblems += QStringLiteral("; ");
                m_tlsProblems += error.errorString();
            }
        });
        m_socket.reset(tls);
    } else {
        m_socket = std::make_unique<QTcpSocket>();
        connect(m_socket.get(), &QTcpSocket::connected, this, &NetworkPortAdapter::handleConnected);
    }
    m_socket->setReadBufferSize(kReceiveLimit);
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &NetworkPortAdapter::pump);
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this,
            &NetworkPortAdapter::handleSocketError);
    connect(m_socket.get(), &QTcpSocket::disconnected, this,
            &NetworkPortAdapter::handleDisconnected);

    QEventLoop loop;
    m_openLoop = &loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    Phase timedPhase = Phase::Connecting;
    connect(&deadline, &QTimer::timeout, this, [this] {
        switch (m_phase) {
        case Phase::Connecting:
            // TLS: the connection stands but the greeting got no answer, as
            // from a server that waits for its own protocol's first bytes.
            if (m_address.tls && m_tcpConnected) {
                failOpen(PortErrorKind::EInOutError, NetOpenFailure::NotTls,
                         where() +
                             QStringLiteral(": the server took the connection but did not "
                                            "answer the TLS greeting within %1 s: it may "
                                            "not speak TLS (then use %2).")
                                 .arg(kConnectTime.count() / 1000)
                                 .arg(QString::fromStdString(NetAddressText(NetAddress{
                                     m_address.protocol, false, m_address.host, m_address.port}))));
                break;
            }
            failOpen(PortErrorKind::EInOutError, NetOpenFailure::TimedOut,
                     where() + QStringLiteral(": no connection within %1 s (timed out). Is the "
                                              "host up, and does the network let it through?")
                                   .arg(kConnectTime.count() / 1000));
            break;
        case Phase::Negotiating:
            failOpen(PortErrorKind::EDefault, NetOpenFailure::NoSerialLine,
                     where() + QStringLiteral(": ") +
                         QString::fromStdString(m_telnet ? m_telnet->missing(static_cast<int>(
                                                               kNegotiateTime.count() / 1000))
                                                         : std::string()) +
                         QLatin1Char('.'));
            break;
        case Phase::ProbingTls:
            finishTlsProbe(false);
            break;
        case Phase::Settling:
            m_phase = Phase::Open;
            if (m_openLoop)
                m_openLoop->quit();
            break;
        default:
            break;
        }
    });

    const QString host = QString::fromStdString(m_address.host);
    if (m_address.tls)
        static_cast<QSslSocket *>(m_socket.get())
            ->connectToHostEncrypted(host, m_address.port, QIODevice::ReadWrite,
                                     QAbstractSocket::AnyIPProtocol);
    else
        m_socket->connectToHost(host, m_address.port);

    // Each phase has a time of its own; the loop runs until the open has
    // succeeded or failed. User input waits: the window only repaints.
    while (m_phase != Phase::Open && m_phase != Phase::Failed && m_phase != Phase::Idle) {
        if (!deadline.isActive() || timedPhase != m_phase) {
            timedPhase = m_phase;
            deadline.start(m_phase == Phase::Connecting    ? kConnectTime
                           : m_phase == Phase::Negotiating ? kNegotiateTime
                           : m_phase == Phase::ProbingTls  ? kTlsProbeTime
                                                           : kInUseWait);
        }
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    m_openLoop = nullptr;

    if (m_phase != Phase::Open) {
        std::optional<PortOpenError> error = m_openError;
        if (!error)
            error = PortOpenError{PortErrorKind::EInOutError,
                                  where().toStdString() + ": the connection was given up.",
                                  NetworkOpenFailure{NetOpenFailure::Other, where().toStdString()}};
        m_phase = Phase::Idle;
        close();
        return error;
    }
    m_lost = false;
    // Bytes that came with the open (none from a UPS that was not asked
    // anything, but nothing is thrown away) are announced now.
    if (bytesWaiting() > 0)
        scheduleDelivery();
    return std::nullopt;
}

// Who calls this: the socket, once connected (TLS: once the certificate
// has been checked and the channel is encrypted).
void NetworkPortAdapter::handleConnected()
{
    if (m_phase != Phase::Connecting)
        return;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_address.protocol == NetProtocol::Rfc2217) {
        m_telnet.emplace();
        m_phase = Phase::Negotiating;
        m_socket->write(QByteArray::fromStdString(m_telnet->start()));
        checkSendQueue(QStringLiteral("the server does not read what is sent"));
    } else {
        m_phase = Phase::Settling;
    }
    if (m_openLoop)
        m_openLoop->quit(); // the loop restarts the deadline for the new phase
    pump();
}

// Moves what the socket holds into the link's queue, decoded, as long as
// the queue has room; what does not fit stays in the socket and, beyond
// its buffer, in the system's queue.
void NetworkPortAdapter::pump()
{
    // Once a loss is on its way nothing more reaches the link.
    if (!m_socket || m_phase == Phase::Connecting || !m_lossReason.isEmpty())
        return;
    const qint64 before = bytesWaiting();
    while (m_socket && m_socket->bytesAvailable() > 0) {
        if (room() <= 0)
            break;
        const QByteArray chunk = m_socket->read(room());
        if (chunk.isEmpty())
            break;
        if (m_head.size() < kHeadBytes) {
            m_head += chunk.left(kHeadBytes - m_head.size());
            if (!m_address.tls && headLooksLikeTls()) {
                if (m_phase == Phase::Open)
                    loseLater(serverSpeaksTls());
                else
                    failOpen(PortErrorKind::EInOutError, NetOpenFailure::SpeaksTls,
                             serverSpeaksTls());
                return;
            }
        }
        std::string data = chunk.toStdString();
        if (m_telnet) {
            data = m_telnet->receive(data);
            const std::string reply = m_telnet->takeOutgoing();
            if (!reply.empty()) {
                m_socket->write(reply.data(), static_cast<qint64>(reply.size()));
                checkSendQueue(QStringLiteral("the server sends option requests without reading"));
                if (!m_lossReason.isEmpty() || m_phase == Phase::Failed)
                    return;
            }
            // The line changed under the open port: what the UPS sends from
            // here on cannot be read right.
            if (m_phase == Phase::Open && m_telnet->state() == TelnetComPort::State::Failed) {
                loseLater(where() + QStringLiteral(": ") +
                          QString::fromStdString(m_telnet->failure()) + QLatin1Char('.'));
                return;
            }
        }
        if (m_phase != Phase::Open)
            m_serverSaid += QString::fromLatin1(data.data(), static_cast<qsizetype>(data.size()));
        if (m_lastWrite >= 0 && data.find('\n') != std::string::npos) {
            m_slowestAnswer = std::max(m_slowestAnswer, m_clock.elapsed() - m_lastWrite);
            m_lastWrite = -1;
        }
        enqueue(data, m_phase == Phase::Open);
    }
    if (m_phase == Phase::Negotiating && m_telnet) {
        if (m_telnet->state() == TelnetComPort::State::Ready) {
            m_phase = Phase::Open;
            if (m_openLoop)
                m_openLoop->quit();
        } else if (m_telnet->state() == TelnetComPort::State::Failed) {
            failOpen(PortErrorKind::EDefault, NetOpenFailure::NoSerialLine,
                     where() + QStringLiteral(": ") + QString::fromStdString(m_telnet->failure()) +
                         QLatin1Char('.'));
        }
    }
    if (m_phase == Phase::Open && !m_lost && bytesWaiting() > before)
        scheduleDelivery();
}

void NetworkPortAdapter::handleSocketError(QAbstractSocket::SocketError error)
{
    if (m_phase == Phase::Open) {
        closedByServer();
        return;
    }
    const QString host = QString::fromStdString(m_address.host);
    const bool reached = m_phase == Phase::Negotiating || m_phase == Phase::Settling;
    if (error == QAbstractSocket::RemoteHostClosedError && reached) {
        handleDisconnected();
        return;
    }
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        failOpen(PortErrorKind::EBadId, NetOpenFailure::NoSuchHost,
                 where() + QStringLiteral(": the name \"%1\" was not found. Is it spelt right, and "
                                          "does this machine's name service know it?")
                               .arg(host));
        break;
    case QAbstractSocket::ConnectionRefusedError:
        failOpen(PortErrorKind::EBadId, NetOpenFailure::Refused,
                 where() + QStringLiteral(": connection refused: nothing listens on port %1 of "
                                          "%2. Is the serial port server running, and is it "
                                          "the right port?")
                               .arg(m_address.port)
                               .arg(host));
        break;
    case QAbstractSocket::NetworkError:
        failOpen(PortErrorKind::EInOutError, NetOpenFailure::NoRoute,
                 where() + QStringLiteral(": no route to the host (%1). Is the network up, and "
                                          "is it the right address?")
                               .arg(m_socket ? m_socket->errorString() : QString()));
        break;
    case QAbstractSocket::SocketTimeoutError:
        failOpen(PortErrorKind::EInOutError, NetOpenFailure::TimedOut,
                 where() + QStringLiteral(": no connection (timed out). Is the host up, and "
                                          "does the network let it through?"));
        break;
    case QAbstractSocket::SslHandshakeFailedError:
        // No certificate to judge and no TLS alert: what came back to the
        // greeting was not TLS at all.
        if (m_tlsProblems.isEmpty() && !m_tlsAlert) {
            failOpen(PortErrorKind::EInOutError, NetOpenFailure::NotTls, serverSpeaksNoTls());
            break;
        }
        [[fallthrough]];
    case QAbstractSocket::SslInvalidUserDataError:
    case QAbstractSocket::SslInternalError:
        failOpen(PortErrorKind::EInOutError, NetOpenFailure::TlsRefused,
                 where() + QStringLiteral(": the TLS connection was refused: ") +
                     (m_tlsProblems.isEmpty()
                          ? (m_socket ? m_socket->errorString() : QString())
                          : QStringLiteral("the server's certificate does not verify (") +
                                m_tlsProblems + QLatin1Char(')')) +
                     QStringLiteral(". Give the CA that signed it with --tls-ca, or check the "
                                    "host name."));
        break;
    case QAbstractSocket::RemoteHostClosedError:
        // Closed during the TLS handshake, before it was encrypted.
        failOpen(PortErrorKind::EAlreadyOpen, NetOpenFailure::InUse,
                 where() + QStringLiteral(" is in use by another program: the server closed the "
                                          "connection before the channel was set up. Close the "
                                          "other client and press Connect again."));
        break;
    default:
        failOpen(PortErrorKind::EInOutError, NetOpenFailure::Other,
                 where() + QStringLiteral(": ") +
                     (m_socket ? m_socket->errorString() : QStringLiteral("connection failed")) +
                     QLatin1Char('.'));
        break;
    }
}

void NetworkPortAdapter::handleDisconnected()
{
    if (m_phase == Phase::Open) {
        closedByServer();
        return;
    }
    if (m_phase != Phase::Negotiating && m_phase != Phase::Settling)
        return;
    pump(); // what the server said before it hung up
    if (m_phase == Phase::Failed)
        return;
    if (m_phase == Phase::Open) // confirmed everything, then hung up at once
        m_phase = Phase::Negotiating;
    // A TLS server that could not read the Telnet offers answers with an
    // alert and hangs up.
    if (!m_address.tls && headLooksLikeTls()) {
        failOpen(PortErrorKind::EInOutError, NetOpenFailure::SpeaksTls, serverSpeaksTls());
        return;
    }
    // Some TLS servers hang up without a word: a plain server that said
    // nothing either is asked once more, with a TLS greeting.
    if (!m_address.tls && m_head.isEmpty()) {
        startTlsProbe();
        return;
    }
    failOpen(PortErrorKind::EAlreadyOpen, NetOpenFailure::InUse, inUse());
}

// The server took the connection and dropped it at once: the way a serial
// port server turns away a second client.
QString NetworkPortAdapter::inUse() const
{
    const QString said = ServerWords(m_serverSaid.toLatin1());
    return where() +
           QStringLiteral(" is in use by another program: the server took the "
                          "connection and closed it at once") +
           (said.isEmpty() ? QString() : QStringLiteral(", saying \"%1\"").arg(said)) +
           QStringLiteral(".\nClose the other client (another program, or someone else "
                          "on the same server port) and press Connect again.");
}

// A server that closes the connection, or a connection that breaks, is a
// device that went away: the port is closed and it is reported once.
void NetworkPortAdapter::closedByServer()
{
    if (m_lost)
        return;
    pump(); // what came before the close still reaches the link
    if (!m_lossReason.isEmpty()) {
        lose(m_lossReason);
        return;
    }
    if (!m_address.tls && headLooksLikeTls()) {
        lose(serverSpeaksTls());
        return;
    }
    const QString why = m_socket && m_socket->error() != QAbstractSocket::RemoteHostClosedError
                            ? m_socket->errorString()
                            : QStringLiteral("the server closed the connection");
    lose(where() + QStringLiteral(": ") + why);
}

// The port is closed and the reason reported with lost(), once.
void NetworkPortAdapter::lose(QString why)
{
    if (m_lost)
        return;
    m_lost = true;
    dropSocket();
    m_phase = Phase::Idle;
    emit lost(why);
}

// A loss found while the link is inside one of its calls (readChar(),
// waiting(), write()) is reported from the event loop, after that call has
// returned; the first reason is the one reported.
void NetworkPortAdapter::loseLater(const QString &why)
{
    if (m_lost || !m_lossReason.isEmpty())
        return;
    m_lossReason = why;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Nothing if the port was closed (and perhaps opened again) since.
            if (!m_lossReason.isEmpty())
                lose(m_lossReason);
        },
        Qt::QueuedConnection);
}

// Who calls this: whatever has just handed bytes to the socket. A server
// that lets them pile up is given up: before the open, the open fails;
// after it, the port is lost.
void NetworkPortAdapter::checkSendQueue(const QString &why)
{
    if (!m_socket || m_socket->bytesToWrite() <= kSendLimit)
        return;
    const QString reason =
        where() + QStringLiteral(": ") + why +
        QStringLiteral(" (%1 bytes wait to be sent).").arg(m_socket->bytesToWrite());
    if (m_phase == Phase::Open)
        loseLater(reason);
    else
        failOpen(PortErrorKind::EInOutError, NetOpenFailure::Stalled, reason);
}

std::optional<std::string> NetworkPortAdapter::send(std::string_view bytes)
{
    const std::string wire = m_telnet ? TelnetComPort::escape(bytes) : std::string(bytes);
    const auto size = static_cast<qint64>(wire.size());
    if (m_socket->write(wire.data(), size) != size)
        return m_socket->errorString().toStdString();
    checkSendQueue(QStringLiteral("the server does not read what is sent to the UPS"));
    // Timed from the oldest command still unanswered: a command sent again
    // because its answer was late must not make that answer look quick.
    if (m_lastWrite < 0)
        m_lastWrite = m_clock.elapsed();
    return std::nullopt;
}

void NetworkPortAdapter::refill()
{
    pump();
}

// What the socket still holds (the queue was full) has no notice of its own
// to come.
bool NetworkPortAdapter::moreOutside() const
{
    return m_socket && m_socket->bytesAvailable() > 0;
}

std::string NetworkPortAdapter::lateAnswersNote() const
{
    if (m_slowestAnswer <= kTickMs)
        return {};
    return "Over the network the UPS's answers came up to " + std::to_string(m_slowestAnswer) +
           " ms after their command, later than the " + std::to_string(kTickMs) +
           " ms between commands: the network is too slow for the UPS's pace. Use a closer "
           "server or a faster network path (see \"Network ports\" in the manual page).";
}

QString ServerWords(const QByteArray &bytes)
{
    const QByteArray simplified = QString::fromLatin1(bytes).simplified().toLatin1();
    QString text = QString::fromStdString(ReplacedBytes(
        std::string_view(simplified.constData(), static_cast<std::size_t>(simplified.size())),
        [](unsigned char c) -> std::optional<std::string> {
            if (c < 0x20 || c == 0x7f)
                return " ";
            return std::nullopt;
        }));
    if (text.size() > 80)
        text = text.left(80) + QStringLiteral("...");
    return text;
}

} // namespace pellix
