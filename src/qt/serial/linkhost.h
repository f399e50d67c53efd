// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include "core/link/interfaces.h"
#include "core/link/portnames.h"
#include "core/link/upslink.h"
#include "core/panel/panelmodel.h"
#include "qt/serial/networkportadapter.h"
#include "qt/serial/portrouter.h"
#include "qt/serial/qtimeradapter.h"
#include "qt/serial/terminalportadapter.h"

namespace pellix {

// The link with its Qt event sources, and nothing visual: owns the serial
// port adapter (ComPort1), the 200 ms timer adapter (Timer1) and the UpsLink
// between them, and forwards every tick, every data notice and a lost device
// to the link's handlers. After each forwarded event it emits changed(), so
// whoever shows the panel model (the main window, a command-line front end)
// brings itself up to date.
//
// The panel model and the boxes are the caller's and must outlive the host.
class LinkHost : public QObject
{
    Q_OBJECT

public:
    LinkHost(PanelModel &panel, MessageBoxes &boxes, PortNames ports, QObject *parent = nullptr);
    // Nothing may leave on the line once the host is gone.
    ~LinkHost() override;

    UpsLink &link() { return m_link; }
    const UpsLink &link() const { return m_link; }
    TerminalPortAdapter &port() { return ComPort1; }
    const TerminalPortAdapter &port() const { return ComPort1; }
    // The adapter behind a port number that names a network address.
    NetworkPortAdapter &networkPort() { return m_networkPort; }
    const NetworkPortAdapter &networkPort() const { return m_networkPort; }
    // The port the link uses: the serial or the network adapter, chosen at
    // each open by what the port number stands for.
    PortRouter &router() { return m_router; }
    const PortRouter &router() const { return m_router; }
    QTimerAdapter &timer() { return Timer1; }

    // Whether a save has begun on the line: its first command ("Xw") went
    // out, as the port adapter wrote it, and its set commands are not all
    // out and answered yet. A save that has not sent "Xw" can still be
    // called off with nothing sent.
    bool saveUnderway() const;
    // Who calls this: a front end told to stop (a signal, the window
    // closing) while saveUnderway(). Lets the save's remaining set commands
    // go out and stops the link once the UPS has answered the last line
    // sent, so no answer is left on the line for the next program to take
    // for its own; then emits stoppedAfterSave(). The read-back's first
    // query goes out only on the tick after that answer; should one have
    // gone out in the same tick, its answer is awaited the same way. A UPS
    // that does not answer ends the save itself after three ticks.
    void stopAfterSave();

signals:
    // The link has handled an event of the port or the timer; the panel
    // model may hold something new.
    void changed();
    // Bytes the port the link uses (serial or network) took to send, as
    // handed over, emitted from inside the adapter's write().
    void wrote(const QByteArray &bytes);
    // The link was stopped as stopAfterSave() asked.
    void stoppedAfterSave();

private:
    void noteWritten();
    void stopIfSaveIsOut();

    TerminalPortAdapter ComPort1;
    NetworkPortAdapter m_networkPort;
    PortRouter m_router{ComPort1, m_networkPort};
    NetworkNoteBoxes m_boxes;
    QTimerAdapter Timer1;
    UpsLink m_link;
    bool m_saveBegun = false; // "Xw" went out and the save has not ended
    bool m_stopAsked = false; // stopAfterSave() waits for the save
    std::size_t m_writesSeen = 0;
    quint64 m_receivedBefore = 0;
};

} // namespace pellix
