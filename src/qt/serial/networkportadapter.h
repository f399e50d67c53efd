// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/link/interfaces.h"
#include "core/netserial/netaddress.h"
#include "core/netserial/telnetcomport.h"

class QEventLoop;

namespace pellix {

// A serial port reached over the network (rfc2217://, tcp://, and both over
// TLS) behind the link's SerialPort interface, for a port number whose
// device is a network address (PortRouter chooses).
//
// open() connects and, for rfc2217://, sets the line to 4800 8N1 through
// RFC 2217 (TelnetComPort), checking that the server confirms it. It runs a
// local event loop that leaves user input for later: the window repaints,
// and nothing the user does can start a second open meanwhile. It gives up
// after kConnectTime (name look-up and connection) or kNegotiateTime (line
// settings). A server that drops the connection right after taking it
// (within kInUseWait of the open) has another client already: that is "in
// use by another program".
//
// After the open it behaves as TerminalPortAdapter: received bytes are
// announced with dataAvailable(count) from an event of its own, at most
// kReceiveQueue of them held (the rest waits in the system's queue), and a
// server that closes the connection is a lost device, reported once with
// lost(). So is an RFC 2217 server that changes the line settings while the
// port is open.
//
// What waits to be sent is held to kSendQueue bytes: a server that does not
// read what it is sent (answers to its own option requests, or the UPS's
// commands) fails the open, or after it is a lost device, with the reason.
// Whatever a server sends, the memory the adapter holds stays bounded.
//
// A plain address whose server answers with TLS, and a TLS address whose
// server answers without it, are told apart from the other failures by
// the first bytes the server sends, so the message names the address to
// use.
//
// TLS checks the server's certificate against the system's CAs, or the CAs
// set with UseTlsCaFile(), and the host name of the address; a certificate
// that does not verify fails the open. No error is ever ignored.
class NetworkPortAdapter : public QObject, public SerialPort
{
    Q_OBJECT

public:
    explicit NetworkPortAdapter(QObject *parent = nullptr);
    ~NetworkPortAdapter() override;

    // The address the next open connects to, and its text as the user gave it.
    void setAddress(const NetAddress &address, const QString &text);

    void close() override;
    void setPortNumber(int number) override;
    std::optional<PortOpenError> open() override;
    std::optional<std::string> write(std::string_view bytes) override;
    std::uint16_t waiting() override;
    std::optional<std::uint8_t> readChar() override;
    // The address set with setAddress(), written back ("rfc2217://host:7001"),
    // whatever the number: the router sets it for the number it opens.
    std::string deviceBehind(int number) override;
    std::string openedDevice() const override;

    bool isOpen() const;
    qint64 bytesWaiting() const;
    // When answers came later than the sequencer's 200 ms pace: a sentence
    // saying so, for a message about a failed read or save. Else empty.
    std::string lateAnswersNote() const;
    // As TerminalPortAdapter: every block handed over since the last open
    // (before the Telnet escaping), and the UPS's bytes received since then.
    const std::vector<std::string> &written() const { return m_written; }
    quint64 received() const { return m_receivedCount; }

    static constexpr qint64 kReceiveQueue = 4096;
    // Bytes handed to the socket that the server has not taken yet: the
    // UPS's commands are a few bytes every 200 ms and the Telnet answers a
    // few per request, so a queue this long only builds up behind a server
    // that does not read.
    static constexpr qint64 kSendQueue = 4096;
    static constexpr std::chrono::milliseconds kConnectTime{5000};
    static constexpr std::chrono::milliseconds kNegotiateTime{3000};
    static constexpr std::chrono::milliseconds kInUseWait{300};
    static constexpr std::chrono::milliseconds kTlsProbeTime{3000};
    static constexpr qint64 kTickMs = 200;

signals:
    void dataAvailable(quint16 count);
    // Bytes the port took to send, as handed over (before the Telnet
    // escaping), emitted from inside write(): what a report lists as sent.
    void wrote(const QByteArray &bytes);
    void lost(const QString &message);

private:
    enum class Phase
    {
        Idle,
        Connecting,
        Negotiating,
        Settling,
        ProbingTls, // a plain server hung up at once: does it speak TLS?
        Open,
        Failed,
    };
    void handleConnected();
    void handleSocketError(QAbstractSocket::SocketError error);
    void handleDisconnected();
    void pump();
    void scheduleDelivery();
    void deliver();
    void dropSocket();
    void failOpen(PortErrorKind kind, const QString &why);
    void closedByServer();
    void lose(QString why); // by value: a handler of lost() may close the port
    void loseLater(const QString &why);
    void checkSendQueue(const QString &why);
    bool headLooksLikeTls() const;
    QString serverSpeaksTls() const;
    QString serverSpeaksNoTls() const;
    QString inUse() const;
    void startTlsProbe();
    void finishTlsProbe(bool speaksTls);
    QString where() const;

    NetAddress m_address;
    QString m_text;
    std::unique_ptr<QTcpSocket> m_socket;
    std::optional<TelnetComPort> m_telnet;
    Phase m_phase = Phase::Idle;
    std::optional<PortOpenError> m_openError;
    QPointer<QEventLoop> m_openLoop;
    QString m_serverSaid;        // text received before the open completed
    QString m_tlsProblems;       // the certificate checks that failed
    bool m_tlsAlert = false;     // the server sent a TLS alert: it speaks TLS
    bool m_tcpConnected = false; // TLS: the TCP connection stands, encrypted or not
    QByteArray m_head;           // the first bytes the server sent, as received
    QString m_lossReason;        // set once a loss is on its way to lost()
    QPointer<QSslSocket> m_tlsProbe;

    std::string m_received; // decoded bytes for the link, from m_readPos on
    std::size_t m_readPos = 0;
    bool m_lost = true;
    bool m_deliveryQueued = false;

    QElapsedTimer m_clock;
    qint64 m_lastWrite = -1;
    // The longest time (ms) from a command to the end of its answer since
    // the open, or -1 when no answer was timed yet.
    qint64 m_slowestAnswer = -1;

    std::vector<std::string> m_written;
    quint64 m_receivedCount = 0;
};

// Trust the CAs in `path` (PEM) for TLS addresses instead of the system's.
// False with the reason in `error` when the file holds no certificate.
bool UseTlsCaFile(const std::string &path, std::string *error);

} // namespace pellix
