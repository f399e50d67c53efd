// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/serial/linkhost.h"

#include <utility>

namespace pellix {

LinkHost::LinkHost(PanelModel &panel, MessageBoxes &boxes, PortNames ports, QObject *parent)
    : QObject(parent), ComPort1(std::move(ports)), m_boxes(boxes, m_router),
      m_link(panel, m_router, Timer1, m_boxes)
{
    connect(&Timer1, &QTimerAdapter::tick, this, [this] {
        m_link.Timer1Timer();
        emit changed();
    });
    // Before anyone else hears of the change: a stop waiting for the save
    // is decided on the state the event left.
    connect(this, &LinkHost::changed, this, [this] {
        if (!Timer1.isActive())
            m_saveBegun = false;
        stopIfSaveIsOut();
    });
    connect(this, &LinkHost::wrote, this, &LinkHost::noteWritten);
    // The serial and the network adapter give the same notices.
    const auto avail = [this](quint16 count) {
        m_link.ComPort1TriggerAvail(count);
        emit changed();
    };
    const auto lost = [this](const QString &message) {
        m_link.ComPort1Lost(message.toStdString());
        emit changed();
    };
    connect(&ComPort1, &TerminalPortAdapter::dataAvailable, this, avail);
    connect(&ComPort1, &TerminalPortAdapter::lost, this, lost);
    connect(&m_networkPort, &NetworkPortAdapter::dataAvailable, this, avail);
    connect(&m_networkPort, &NetworkPortAdapter::lost, this, lost);
    connect(&ComPort1, &TerminalPortAdapter::wrote, this, &LinkHost::wrote);
    connect(&m_networkPort, &NetworkPortAdapter::wrote, this, &LinkHost::wrote);
}

LinkHost::~LinkHost()
{
    m_link.shutdown();
}

// Who calls this: wrote(), from inside the adapter's write(). A line written
// while the link saves (not reading, not reading back) is the save's own.
void LinkHost::noteWritten()
{
    if (!m_link.readMode() && !m_link.verifying())
        m_saveBegun = true;
}

bool LinkHost::saveUnderway() const
{
    return m_saveBegun && Timer1.isActive() && !m_link.readMode();
}

void LinkHost::stopAfterSave()
{
    if (m_stopAsked)
        return;
    m_stopAsked = true;
    m_writesSeen = m_router.written().size();
    m_receivedBefore = m_router.received();
    stopIfSaveIsOut();
}

void LinkHost::stopIfSaveIsOut()
{
    if (!m_stopAsked)
        return;
    const auto stop = [this] {
        m_stopAsked = false;
        m_saveBegun = false;
        m_link.shutdown();
        emit stoppedAfterSave();
    };
    if (!Timer1.isActive()) {
        stop(); // the save ended by itself
        return;
    }
    if (!m_link.saveCommandsOut())
        return;
    if (m_router.written().size() != m_writesSeen) {
        m_writesSeen = m_router.written().size();
        m_receivedBefore = m_router.received();
        return;
    }
    if (m_router.received() > m_receivedBefore && m_link.lineLength() == 0 &&
        m_router.bytesWaiting() == 0)
        stop();
}

} // namespace pellix
