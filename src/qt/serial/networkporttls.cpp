// SPDX-License-Identifier: GPL-3.0-or-later
// The network adapter's TLS side: telling a server that speaks TLS from
// one that does not by its first bytes or by a probe, what the messages say
// about it, and the CAs a TLS address is checked against.
#include <QEventLoop>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <utility>

#include "qt/serial/networkportadapter.h"

namespace pellix {

// A TLS record from a server (its ServerHello, or an alert about the
// greeting it did not understand) begins with the record type, 0x16 or
// 0x15, and the major version 3. Neither a Telnet server (which begins with
// IAC, 0xFF, or says nothing) nor a UPS (which answers in ASCII) sends that.
bool NetworkPortAdapter::headLooksLikeTls() const
{
    return m_head.size() >= 2 && (m_head[0] == '\x15' || m_head[0] == '\x16') &&
           m_head[1] == '\x03';
}

QString NetworkPortAdapter::serverSpeaksTls() const
{
    NetAddress tls = m_address;
    tls.tls = true;
    return where() + QStringLiteral(": the server speaks TLS: use %1 (with --tls-ca FILE when "
                                    "its certificate is signed by a CA of your own).")
                         .arg(QString::fromStdString(NetAddressText(tls)));
}

QString NetworkPortAdapter::serverSpeaksNoTls() const
{
    NetAddress plain = m_address;
    plain.tls = false;
    return where() + QStringLiteral(": the server does not speak TLS: it answered the TLS "
                                    "greeting with something else. Use %1, or turn TLS on at "
                                    "the server.")
                         .arg(QString::fromStdString(NetAddressText(plain)));
}

// A second connection with a TLS greeting and no certificate check: a
// server that answers it (or answers with a TLS alert) speaks TLS. One that
// turns it away as well is in use. Nothing but the greeting is sent.
void NetworkPortAdapter::startTlsProbe()
{
    dropSocket();
    m_phase = Phase::ProbingTls;
    if (!QSslSocket::supportsSsl()) {
        failOpen(PortErrorKind::EAlreadyOpen, NetOpenFailure::InUse, inUse());
        return;
    }
    auto *probe = new QSslSocket(this);
    m_tlsProbe = probe;
    probe->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(probe, &QSslSocket::encrypted, this, [this] { finishTlsProbe(true); });
    connect(probe, &QSslSocket::alertReceived, this, [this] { finishTlsProbe(true); });
    connect(probe, &QSslSocket::errorOccurred, this, [this] { finishTlsProbe(false); });
    probe->connectToHostEncrypted(QString::fromStdString(m_address.host), m_address.port);
    if (m_openLoop)
        m_openLoop->quit(); // the loop restarts the deadline for the new phase
}

// Who calls this: the probe's signals, or the open's deadline (false).
void NetworkPortAdapter::finishTlsProbe(bool speaksTls)
{
    letGo(std::exchange(m_tlsProbe, nullptr));
    if (m_phase != Phase::ProbingTls)
        return;
    if (speaksTls)
        failOpen(PortErrorKind::EInOutError, NetOpenFailure::SpeaksTls, serverSpeaksTls());
    else
        failOpen(PortErrorKind::EAlreadyOpen, NetOpenFailure::InUse, inUse());
}

bool UseTlsCaFile(const std::string &path, std::string *error)
{
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromPath(QString::fromLocal8Bit(path.c_str()), QSsl::Pem,
                                  QSslCertificate::PatternSyntax::FixedString);
    if (certificates.isEmpty()) {
        if (error)
            *error = "--tls-ca: \"" + path + "\" holds no certificate (a PEM file is expected)";
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

} // namespace pellix
