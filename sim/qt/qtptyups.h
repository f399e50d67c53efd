// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;
#include <memory>

#include "sim/simulatedups.h"

namespace pellix::sim {

class PtyUps;

// The simulated UPS on a pseudo-terminal, served from the Qt event loop of
// the program that owns it (used by pellix-config --demo): no thread, no
// polling. start() opens the pseudo-terminal; devicePath() is the end the
// program opens as its serial port.
class QtPtyUps : public QObject
{
    Q_OBJECT

public:
    explicit QtPtyUps(QObject *parent = nullptr);
    ~QtPtyUps() override;

    bool start(QString *error = nullptr);
    QString devicePath() const;
    SimulatedUps &ups();

private:
    void handleReadable();

    SimulatedUps m_ups;
    std::unique_ptr<PtyUps> m_pty;
    QSocketNotifier *m_notifier = nullptr; // child of this; watches m_pty's descriptor
};

} // namespace pellix::sim
