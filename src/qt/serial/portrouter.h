// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include "core/link/interfaces.h"
#include "qt/serial/networkportadapter.h"
#include "qt/serial/terminalportadapter.h"

namespace pellix {

// The link's one SerialPort: on each open it looks at what the port number
// stands for and hands every call to the serial adapter (a device path) or
// to the network adapter (rfc2217://, tcp://, ...) until the next open.
class PortRouter : public SerialPort
{
public:
    PortRouter(TerminalPortAdapter &serial, NetworkPortAdapter &network);

    void close() override;
    void setPortNumber(int number) override;
    std::optional<PortOpenError> open() override;
    std::optional<std::string> write(std::string_view bytes) override;
    std::uint16_t waiting() override;
    std::optional<std::uint8_t> readChar() override;
    std::string deviceBehind(int number) override;
    std::string openedDevice() const override;

    // Whether the last open went to the network adapter.
    bool onNetwork() const { return m_active == &m_network; }

    // Of the adapter the last open went to: every block written since that
    // open, the bytes received since then, and those not yet read.
    const std::vector<std::string> &written() const { return m_active->written(); }
    quint64 received() const { return m_active->received(); }
    qint64 bytesWaiting() const { return m_active->bytesWaiting(); }
    // Over a network port whose answers came later than the sequencer's
    // pace, a sentence that says so; empty otherwise.
    std::string lateAnswersNote() const
    {
        return onNetwork() ? m_network.lateAnswersNote() : std::string();
    }

private:
    TerminalPortAdapter &m_serial;
    NetworkPortAdapter &m_network;
    QueuedPort *m_active;
    int m_number = 0;
};

// The link's boxes with a word about the network added: when a message
// comes while the answers over a network port came later than the
// sequencer's pace, the details say so.
class NetworkNoteBoxes : public MessageBoxes
{
public:
    NetworkNoteBoxes(MessageBoxes &boxes, const PortRouter &router);

    void showError(const std::string &message, const std::string &details = {}) override;
    void showMessage(const std::string &message) override;
    void showDefaultError(const std::string &message) override;
    bool confirm(const std::string &message) override;

private:
    MessageBoxes &m_boxes;
    const PortRouter &m_router;
};

} // namespace pellix
