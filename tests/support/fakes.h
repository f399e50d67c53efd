// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test doubles for the link's three interfaces. The fake port answers from
// the simulated UPS engine, but holds the answer back (inbox) until the test
// hands it over, so a test decides exactly how bytes are batched.

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/link/interfaces.h"
#include "sim/simulatedups.h"

namespace pellix::testing {

class FakePort : public SerialPort
{
public:
    sim::SimulatedUps ups;
    bool isOpen = false;
    int number = 0;
    int opens = 0;
    int closes = 0;
    std::optional<PortOpenError> openFailure;
    std::optional<std::string> writeFailure;
    // A device that goes away as the next write reaches it, as the serial
    // adapter tells it: the port closes, the lost notice runs (this, once),
    // then the write is refused.
    std::function<void()> loseOnWrite;
    std::vector<std::string> writes; // every write as handed over, CR LF included
    std::string inbox;               // what the UPS has answered, not yet delivered

    void close() override
    {
        ++closes;
        isOpen = false;
    }
    void setPortNumber(int n) override { number = n; }
    std::optional<PortOpenError> open() override
    {
        ++opens;
        if (openFailure)
            return openFailure;
        isOpen = true;
        opened = deviceBehind(number);
        return std::nullopt;
    }
    // What each COM number leads to; a test moves another device onto a
    // number as a port scan would.
    std::array<std::string, 4> devices{"/dev/fake-ups-1", "/dev/fake-ups-2", "/dev/fake-ups-3",
                                       "/dev/fake-ups-4"};
    std::string opened; // what the last open opened
    std::string deviceBehind(int n) override
    {
        return n >= 1 && n <= 4 ? devices[static_cast<std::size_t>(n - 1)] : std::string();
    }
    std::string openedDevice() const override { return isOpen ? opened : std::string(); }
    std::optional<std::string> write(std::string_view bytes) override
    {
        if (loseOnWrite) {
            isOpen = false;
            auto lost = std::move(loseOnWrite);
            loseOnWrite = nullptr;
            lost();
            return std::string("The device went away");
        }
        if (writeFailure)
            return writeFailure;
        if (!isOpen)
            return std::string("port closed");
        writes.emplace_back(bytes);
        inbox += ups.receive(bytes);
        return std::nullopt;
    }
    std::uint16_t waiting() override { return static_cast<std::uint16_t>(m_rx.size()); }
    std::optional<std::uint8_t> readChar() override
    {
        if (m_rx.empty())
            return std::nullopt;
        const auto c = static_cast<std::uint8_t>(m_rx.front());
        m_rx.pop_front();
        return c;
    }

    // Puts bytes in the receive queue; returns how many are now waiting.
    std::uint16_t queue(std::string_view bytes)
    {
        m_rx.insert(m_rx.end(), bytes.begin(), bytes.end());
        return static_cast<std::uint16_t>(m_rx.size());
    }
    // Moves everything the UPS has answered into the receive queue, with no
    // data notice: the bytes have arrived, the program has not been told.
    std::uint16_t takeInbox()
    {
        const auto n = queue(inbox);
        inbox.clear();
        return n;
    }
    // Command lines sent, without CR LF.
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const auto &w : writes)
            out.push_back(w.substr(0, w.size() >= 2 ? w.size() - 2 : 0));
        return out;
    }

private:
    std::deque<char> m_rx;
};

class FakeTimer : public Timer
{
public:
    bool active = false;
    int starts = 0;
    void start() override
    {
        active = true;
        ++starts;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
};

// Message boxes that record instead of blocking, for the link's tests and
// the windows' tests alike.
class RecordingBoxes : public MessageBoxes
{
public:
    struct Box
    {
        std::string kind; // "error", "message", "default", "confirm"
        std::string text;
        std::string details;
        std::string statusOnScreen; // what statusLine() gave while the box was open
    };
    std::vector<Box> shown;
    // What the user answers every confirmation box: "No" unless a test says otherwise.
    bool confirmAnswer = false;
    // Runs while the next box is "open", as a nested event loop would; once.
    std::function<void()> whileOpen;
    // Asked while every box is open: what the status line shows then (a
    // window test reads it off the screen).
    std::function<std::string()> statusLine;

    void showError(const std::string &message, const std::string &details) override
    {
        record({"error", message, details, {}});
    }
    void showMessage(const std::string &message) override { record({"message", message, {}, {}}); }
    void showDefaultError(const std::string &message) override
    {
        record({"default", message, {}, {}});
    }
    bool confirm(const std::string &message) override
    {
        record({"confirm", message, {}, {}});
        return confirmAnswer;
    }

private:
    void record(Box box)
    {
        if (statusLine)
            box.statusOnScreen = statusLine();
        shown.push_back(std::move(box));
        if (whileOpen) {
            auto run = std::move(whileOpen);
            run();
        }
    }
};

} // namespace pellix::testing
