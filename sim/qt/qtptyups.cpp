// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtptyups.h"

#include <QSocketNotifier>

#include "sim/ptyups.h"

namespace pellix::sim {

QtPtyUps::QtPtyUps(QObject *parent) : QObject(parent) {}

QtPtyUps::~QtPtyUps()
{
    // The notifier goes before the descriptor it watches.
    delete m_notifier;
    m_notifier = nullptr;
}

bool QtPtyUps::start(QString *error)
{
    if (m_pty)
        return true;
    std::string why;
    m_pty = PtyUps::openPty(&why);
    if (!m_pty) {
        if (error)
            *error = QString::fromStdString(why);
        return false;
    }
    m_notifier = new QSocketNotifier(m_pty->fd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QtPtyUps::handleReadable);
    return true;
}

QString QtPtyUps::devicePath() const
{
    return m_pty ? QString::fromStdString(m_pty->devicePath()) : QString();
}

SimulatedUps &QtPtyUps::ups()
{
    return m_ups;
}

// Who calls this: the event loop, when the program has written to the line.
void QtPtyUps::handleReadable()
{
    const auto bytes = m_pty->readAvailable();
    if (!bytes) {
        // Cannot happen while the driver holds its own slave end; should it
        // anyway, stop watching rather than wake up forever.
        m_notifier->setEnabled(false);
        return;
    }
    const std::string reply = m_ups.receive(*bytes);
    if (!reply.empty())
        m_pty->write(reply);
}

} // namespace pellix::sim
