// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/netserial/netaddress.h"
#include "core/netserial/telnetcomport.h"
#include "qt/serial/queuedport.h"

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
// queued and announced as QueuedPort says (what does not fit waits in the
// socket and the system's queue), and a server that closes the connection
// is a lost device, reported once with lost(). So is an RFC 2217 server that
// changes the line settings while the port is open.
//
// What the socket holds to send is watched against kSendLimit: a server that
// does not read what it is sent (answers to its own option requests, or the
// UPS's commands) fails the open, or after it is a lost device, with the
// reason. Whatever a server sends, the memory the adapter holds stays bounded.
//
// A plain address whose server answers with TLS, and a TLS address whose
// server answers without it, are told apart from the other failures by
// the first bytes the server sends, so the message names the address to
// use.
//
// TLS checks the server's certificate against the system's CAs, or the CAs
// set with UseTlsCaFile(), and the host name of the address; a certificate
// that does not verify fails the open. No error is ever ignored.
class NetworkPortAdapter : public QueuedPort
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
    // The address set with setAddress(), written back ("rfc2217://host:7001"),
    // whatever the number: the router sets it for the number it opens.
    std::string deviceBehind(int number) override;
    std::string openedDevice() const override;

    bool isOpen() const override;
    // When answers came later than the sequencer's 200 ms pace: a sentence
    // saying so, for a message about a failed read or save. Else empty.
    std::string lateAnswersNote() const;
    // written() holds the blocks as the link wrote them, before the Telnet
    // escaping; received() counts the UPS's bytes after it is taken off.

    static constexpr std::chrono::milliseconds kConnectTime{5000};
    static constexpr std::chrono::milliseconds kNegotiateTime{3000};
    static constexpr std::chrono::milliseconds kInUseWait{300};
    static constexpr std::chrono::milliseconds kTlsProbeTime{3000};
    static constexpr qint64 kTickMs = 200;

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
    std::optional<std::string> send(std::string_view bytes) override;
    void refill() override;
    bool moreOutside() const override;
    void pump();
    void letGo(QAbstractSocket *socket);
    void dropSocket();
    void failOpen(PortErrorKind kind, NetOpenFailure failure, const QString &why);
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

    bool m_lost = true;

    QElapsedTimer m_clock;
    qint64 m_lastWrite = -1;
    // The longest time (ms) from a command to the end of its answer since
    // the open, or -1 when no answer was timed yet.
    qint64 m_slowestAnswer = -1;
};

// A few words of what a server said before it dropped the connection, for a
// message: its runs of white space one blank, its other control bytes
// blanks, at most 80 characters of it.
QString ServerWords(const QByteArray &bytes);

// Trust the CAs in `path` (PEM) for TLS addresses instead of the system's.
// False with the reason in `error` when the file holds no certificate.
bool UseTlsCaFile(const std::string &path, std::string *error);

} // namespace pellix
