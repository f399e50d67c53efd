// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/serial/portrouter.h"

namespace pellix {

// Each open picks the serial or the network adapter from the device name behind the port number,
// and reads and writes go to that one until the next open. Before the first open the serial
// adapter is active. The note boxes ask the router for its late-answers note and add it in
// showError() only.
PortRouter::PortRouter(TerminalPortAdapter &serial, NetworkPortAdapter &network)
    : m_serial(serial), m_network(network), m_active(&serial)
{
}

void PortRouter::close()
{
    // Both are closed, whichever is active; m_active stays, so openedDevice() still asks the same
    // adapter.
    m_serial.close();
    m_network.close();
}

void PortRouter::setPortNumber(int number)
{
    m_number = number;
    m_serial.setPortNumber(number);
    m_network.setPortNumber(number);
}

std::optional<PortOpenError> PortRouter::open()
{
    // This comes before m_active can change, as the last open may have gone to the other adapter.
    close();
    const QString name = m_serial.deviceFor(m_number);
    if (const auto address = NetAddressOf(name.toStdString())) {
        m_network.setAddress(*address, name);
        m_active = &m_network;
    } else {
        m_active = &m_serial;
    }
    return m_active->open();
}

std::optional<std::string> PortRouter::write(std::string_view bytes)
{
    return m_active->write(bytes);
}

std::uint16_t PortRouter::waiting()
{
    return m_active->waiting();
}

std::optional<std::uint8_t> PortRouter::readChar()
{
    return m_active->readChar();
}

std::string PortRouter::deviceBehind(int number)
{
    const std::string name = m_serial.deviceFor(number).toStdString();
    // The number is looked up afresh, whatever is open now.
    if (const auto address = NetAddressOf(name))
        return NetAddressText(*address);
    return m_serial.deviceBehind(number);
}

std::string PortRouter::openedDevice() const
{
    return m_active->openedDevice();
}

NetworkNoteBoxes::NetworkNoteBoxes(MessageBoxes &boxes, const PortRouter &router)
    : m_boxes(boxes), m_router(router)
{
}

void NetworkNoteBoxes::showError(const std::string &message, const std::string &details)
{
    const std::string note = m_router.lateAnswersNote();
    // Details "a" and note "b" give "a", a line break, "b"; empty details give "b" alone.
    if (note.empty())
        m_boxes.showError(message, details);
    else
        m_boxes.showError(message, details.empty() ? note : details + "\n" + note);
}

void NetworkNoteBoxes::showMessage(const std::string &message)
{
    m_boxes.showMessage(message);
}

void NetworkNoteBoxes::showDefaultError(const std::string &message)
{
    m_boxes.showDefaultError(message);
}

bool NetworkNoteBoxes::confirm(const std::string &message)
{
    return m_boxes.confirm(message);
}

} // namespace pellix
