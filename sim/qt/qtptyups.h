#pragma once

#include <QObject>
#include <QString>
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

    std::unique_ptr<PtyUps> m_pty;
    // implementation details are the simulator's own
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace pellix::sim
