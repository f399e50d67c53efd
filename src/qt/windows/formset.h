// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "core/link/interfaces.h"
#include "core/link/portnames.h"

namespace pellix {

class StopSignalNotifier;
class StopSignalsDeferred;
class TFormCorvaneTessor;
class TFormLowerLimit;
class TFormNormalInputVoltage;
class TFormUpperLimit;

// The program's four windows, created hidden in the order the program starts
// them (the nominal-voltage dialog first, as the application's main window,
// then the configuration window, then the upper- and lower-limit dialogs) and
// published through the global instances below. The windows do not reach
// each other: the set hands the nominal voltage chosen to the windows that
// use it, shows the configuration window then, gives it the limit dialogs,
// and ends the program by closing the nominal-voltage dialog when the
// configuration window closes. Destroying the set removes the windows in the
// reverse order. The fonts and the icon the windows need are made ready first.
class FormSet
{
public:
    explicit FormSet(PortNames ports, MessageBoxes *boxes = nullptr);
    ~FormSet();
    FormSet(const FormSet &) = delete;
    FormSet &operator=(const FormSet &) = delete;

    // From now on SIGINT, SIGTERM and SIGHUP (caught with CatchStopSignals)
    // close the configuration window as DisConnect does, which ends the
    // program; until the set is gone, with its port and lock, a signal
    // waits for that instead of ending the program at once.
    void closeOnStopSignals();
    // The first signal that closed the windows, or 0.
    int stopSignal() const { return m_stopSignal; }

private:
    std::unique_ptr<TFormNormalInputVoltage> m_normalInputVoltage;
    std::unique_ptr<TFormCorvaneTessor> m_corvaneTessor;
    std::unique_ptr<TFormUpperLimit> m_upperLimit;
    std::unique_ptr<TFormLowerLimit> m_lowerLimit;
    std::unique_ptr<StopSignalsDeferred> m_deferred;
    std::unique_ptr<StopSignalNotifier> m_signals;
    int m_stopSignal = 0;
};

// The windows of the one set while it lives (null before and after): for the
// program's entry point and the tests, which drive the windows from outside.
extern TFormNormalInputVoltage *FormNormalInputVoltage;
extern TFormCorvaneTessor *FormCorvaneTessor;
extern TFormUpperLimit *FormUpperLimit;
extern TFormLowerLimit *FormLowerLimit;

} // namespace pellix
