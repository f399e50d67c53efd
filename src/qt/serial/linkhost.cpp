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
    // The serial and the network adapter give the same notices.
    const auto avail = [this](quint16 count) {
        m_link.ComPort1TriggerAvail(count);
        emit changed();
    };
    const auto lost = [this](const QString &message) {
        m_link.ComPort1Lost(message.toStdString());
        emit changed();
    };
    connect(&ComPort1, &QSerialPortAdapter::dataAvailable, this, avail);
    connect(&ComPort1, &QSerialPortAdapter::lost, this, lost);
    connect(&m_networkPort, &QNetworkPortAdapter::dataAvailable, this, avail);
    connect(&m_networkPort, &QNetworkPortAdapter::lost, this, lost);
    connect(&ComPort1, &QSerialPortAdapter::wrote, this, &LinkHost::wrote);
    connect(&m_networkPort, &QNetworkPortAdapter::wrote, this, &LinkHost::wrote);
}

LinkHost::~LinkHost()
{
    m_link.shutdown();
}

} // namespace pellix
