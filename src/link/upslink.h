#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/bitword.h"
#include "link/interfaces.h"
#include "ui/panelmodel.h"

namespace pellix {

// The non-visual half of the main configuration window: the connection, the
// reply line assembler, the register exchange and the read/save sequencer,
// with the state they share. It does no I/O of its own: the port, the timer
// and the boxes are handed in, and the window mirrors `panel()` after every
// call it makes into this class.
//
// Every public handler is an entry point from the event loop; none lets an
// exception escape (what escapes the work is shown in the default error
// display, and the program goes on with the next event).
class UpsLink
{
public:
    UpsLink(PanelModel &panel, SerialPort &port, Timer &timer, MessageBoxes &boxes);

    // Connect (who calls this: the "Connect" button).
    void LMDButton1Click();
    // Read Config / Save Config buttons.
    void LMDButton3Click();
    void LMDButton4Click();
    // Load default from factory, for the voltage chosen at start-up.
    void LMDButton5Click(std::uint8_t nominalVoltage);

    // Who calls this: the timer adapter, every 200 ms while running.
    void Timer1Timer();
    // Who calls this: the port adapter, when `count` bytes are waiting.
    void ComPort1TriggerAvail(std::uint16_t count);
    // Who calls this: the port adapter, once, after it closed a port whose
    // device went away (unplugged adapter, other end hung up).
    void ComPort1Lost(const std::string &message);
    // Who calls this: the window, when it closes. Stops the timer and closes
    // the port so nothing leaves after the window is gone.
    void shutdown();

    // Building blocks, public so tests can drive one piece at a time.
    bool OpenPort(std::uint8_t number, std::string &errorName);
    // These return false when the port refused the line; the sequence has
    // then been ended and the failure reported.
    bool SendCommand(std::string_view command);
    bool SendQuery(int step);
    bool SendSetCommand(int step);
    void DecodeReply(int step, std::string_view line);
    void HandleReply(std::string_view line);

    PanelModel &panel() { return m_panel; }
    const PanelModel &panel() const { return m_panel; }

    // Connection (Connect button).
    std::uint8_t PortNumber = 0;
    bool Connected = false;
    // Sequencer.
    std::uint8_t Step = 0;
    bool ReadMode = false;
    std::uint8_t IdleTicks = 0;
    // Reply line assembler.
    std::array<char, 255> LineBuffer{};
    int LineLength = 0;
    // Register state.
    std::string ModelReply;
    std::string UpperLimitReply;
    std::string LowerLimitReply;
    std::string FrequencyToleranceText;
    std::int32_t FrequencyTolerance = 0;
    BitWord Alarm;  // R28: AlarmWord, AlarmBits
    BitWord Option; // R31: OptionWord, OptionBits
    std::int32_t ShutdownDelay = 0;
    BitWord Outlet; // R34: OutletWord, OutletBits
    BitWord TurnOn; // R42: TurnOnWord, TurnOnBits
    std::int32_t TurnOnDelay = 0;

    static constexpr int kLastStep = 8;

private:
    PanelModel &m_panel;
    SerialPort &m_port;
    Timer &m_timer;
    MessageBoxes &m_boxes;
    std::string m_openFailure;
    bool m_modelMessageOpen = false;

    friend struct Exchange;
    template <typename Work> void guarded(Work &&work);
    void endSequence();
    bool saveValuesAreWhole();
};

} // namespace pellix
