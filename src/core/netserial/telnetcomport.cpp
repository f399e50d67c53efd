// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/netserial/telnetcomport.h"

#include <span>

namespace pellix {

namespace {

// A subnegotiation longer than this is no COM port answer; the rest of it
// is read and forgotten, so a broken server cannot fill memory.
constexpr std::size_t kLongestSub = 64;

// A COM port option value and what it stands for.
struct ValueName
{
    std::uint8_t value;
    std::string_view name;
};

// Taking a span lets one search serve tables of different lengths. The name is copied, so callers
// can join it into a message.
std::optional<std::string> nameIn(std::span<const ValueName> names, std::uint8_t value)
{
    for (const ValueName &entry : names)
        if (entry.value == value)
            return std::string(entry.name);
    return std::nullopt;
}

constexpr ValueName kParities[] = {
    {1, "no parity"},   {2, "odd parity"},   {3, "even parity"},
    {4, "mark parity"}, {5, "space parity"},
};

// The outbound flow control values a SET-CONTROL answer may carry.
constexpr ValueName kFlowControls[] = {
    {1, "no flow control"},   {2, "XON/XOFF flow control"}, {3, "hardware (RTS/CTS) flow control"},
    {17, "DCD flow control"}, {19, "DSR flow control"},
};

constexpr ValueName kStopBits[] = {{1, "1 stop bit"}, {2, "2 stop bits"}, {3, "1.5 stop bits"}};

// A value outside the table still gives a usable message: 9 becomes "parity 9".
std::string parityName(std::uint8_t value)
{
    return nameIn(kParities, value).value_or("parity " + std::to_string(value));
}

// Stays nullopt for an unlisted value, unlike the parity and stop bit names:
// handleSubnegotiation() then takes the answer as not being about outbound flow control and leaves
// m_flowControl alone.
std::optional<std::string> flowControlName(std::uint8_t value)
{
    return nameIn(kFlowControls, value);
}

std::string stopBitsName(std::uint8_t value)
{
    return nameIn(kStopBits, value).value_or("stop bits " + std::to_string(value));
}

} // namespace

// Options this side agrees to perform when the server sends DO; handleOption() answers WONT to
// others.
bool TelnetComPort::weDo(std::uint8_t option)
{
    return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

// Options the server may perform. COM port control is not among them, so a WILL for it is answered
// with DONT; this side is the one that offers it.
bool TelnetComPort::theyMay(std::uint8_t option)
{
    return option == kBinary || option == kSuppressGoAhead;
}

// Each side is marked WantYes as its request is queued, so that handleOption() takes the server's
// agreement as the answer and does not reply again. The caller has to send the returned bytes; the
// line settings wait until the server agrees to COM port control.
std::string TelnetComPort::start()
{
    m_us[kComPort] = Side::WantYes;
    sendCommand(kWill, kComPort);
    m_us[kBinary] = Side::WantYes;
    sendCommand(kWill, kBinary);
    m_them[kBinary] = Side::WantYes;
    sendCommand(kDo, kBinary);
    m_them[kSuppressGoAhead] = Side::WantYes;
    sendCommand(kDo, kSuppressGoAhead);
    return takeOutgoing();
}

// The swap empties the queue, so each byte is handed out once. Replies that receive() causes
// gather in the same queue and leave only when they are taken from here.
std::string TelnetComPort::takeOutgoing()
{
    std::string out;
    out.swap(m_outgoing);
    return out;
}

// Doubles each 0xff, which Telnet would otherwise read as the start of a command: 41 ff 42 becomes
// 41 ff ff 42.
std::string TelnetComPort::escape(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        out += c;
        if (static_cast<std::uint8_t>(c) == kIac)
            out += c;
    }
    return out;
}

void TelnetComPort::sendCommand(std::uint8_t command, std::uint8_t option)
{
    m_outgoing += static_cast<char>(kIac);
    m_outgoing += static_cast<char>(command);
    m_outgoing += static_cast<char>(option);
}

void TelnetComPort::sendLineSettings()
{
    // A repeated DO while the option is already on brings handleOption() here again; the flag
    // keeps the settings from being sent twice.
    if (m_settingsSent)
        return;
    m_settingsSent = true;
    auto sub = [this](std::uint8_t command, std::string_view value) {
        m_outgoing += static_cast<char>(kIac);
        m_outgoing += static_cast<char>(kSb);
        m_outgoing += static_cast<char>(kComPort);
        m_outgoing += static_cast<char>(command);
        // Only the value is escaped. The IAC bytes around it are real commands and must stay
        // single.
        m_outgoing += escape(value);
        m_outgoing += static_cast<char>(kIac);
        m_outgoing += static_cast<char>(kSe);
    };
    // Four bytes, highest first: 4800 is 0x12c0 and goes out as 00 00 12 c0. Building the string
    // from a list of characters keeps the leading zero bytes, which a C string would end at.
    const std::string baud{
        static_cast<char>((kBaudRate >> 24) & 0xff), static_cast<char>((kBaudRate >> 16) & 0xff),
        static_cast<char>((kBaudRate >> 8) & 0xff), static_cast<char>(kBaudRate & 0xff)};
    sub(kSetBaudRate, baud);
    sub(kSetDataSize, std::string(1, static_cast<char>(kDataBits)));
    sub(kSetParity, std::string(1, static_cast<char>(kParityNone)));
    sub(kSetStopSize, std::string(1, static_cast<char>(kStopBitsOne)));
    // Flow control, DTR and RTS share one command and differ only in the value, so each needs a
    // subnegotiation of its own.
    sub(kSetControl, std::string(1, static_cast<char>(kControlNoFlow)));
    sub(kSetControl, std::string(1, static_cast<char>(kControlDtrOn)));
    sub(kSetControl, std::string(1, static_cast<char>(kControlRtsOn)));
}

// The first reason is kept, and later ones are dropped. A line that was Ready can still fail here,
// and nothing in these methods leads back out of Failed.
void TelnetComPort::fail(std::string why)
{
    if (m_state == State::Failed)
        return;
    m_state = State::Failed;
    m_failure = std::move(why);
}

// Leaves only Negotiating, so a failure is never overwritten by a late answer. It needs the option
// agreed and five settings answered; the DTR and RTS answers are not waited for.
void TelnetComPort::checkReady()
{
    if (m_state != State::Negotiating)
        return;
    if (m_us[kComPort] == Side::Yes && m_baud != 0 && m_dataBits && m_parity && m_stopBits &&
        m_flowControl)
        m_state = State::Ready;
}

// Words for a negotiation that ran out of time. It names the earliest step not reached: without
// agreement on the option no settings were asked for, so listing them would mislead.
std::string TelnetComPort::missing(int seconds) const
{
    const std::string within = " within " + std::to_string(seconds) + " s";
    if (m_us[kComPort] != Side::Yes)
        return "the server did not answer the offer of COM port control (RFC 2217)" + within +
               "; if it is a raw TCP port, use tcp://";
    std::string what;
    // Joins the unanswered settings with commas: with only speed and parity open, the text is
    // "speed, parity".
    auto add = [&what](bool answered, const char *name) {
        if (answered)
            return;
        what += what.empty() ? "" : ", ";
        what += name;
    };
    add(m_baud != 0, "speed");
    add(m_dataBits.has_value(), "data bits");
    add(m_parity.has_value(), "parity");
    add(m_stopBits.has_value(), "stop bits");
    add(m_flowControl.has_value(), "flow control");
    return "the server did not confirm the line settings" + within + " (no answer for " + what +
           ")";
}

// RFC 1143, with our policy: we perform weDo() options and let the server
// perform theyMay() options.
void TelnetComPort::handleOption(std::uint8_t command, std::uint8_t option)
{
    // WILL and WONT speak of the server's side, DO and DONT of ours. The references below pick the
    // matching state, so one set of transitions serves both directions.
    const bool positive = command == kWill || command == kDo;
    const bool aboutUs = command == kDo || command == kDont;
    Side &side = aboutUs ? m_us[option] : m_them[option];
    bool &refused = aboutUs ? m_usRefused[option] : m_themRefused[option];
    const bool accepted = aboutUs ? weDo(option) : theyMay(option);
    const std::uint8_t yes = aboutUs ? kWill : kDo;
    const std::uint8_t no = aboutUs ? kWont : kDont;

    if (positive) {
        switch (side) {
        case Side::No:
            if (accepted) {
                side = Side::Yes;
                sendCommand(yes, option);
            } else if (!refused) {
                // Refused once: the state stays No, so the same request
                // again changes nothing and gets no answer. A server that
                // repeats it cannot make the answers pile up.
                refused = true;
                sendCommand(no, option);
            }
            break;
        // This is the answer to our own request. Replying to it could start an endless exchange of
        // agreements, so only the state changes.
        case Side::WantYes:
            side = Side::Yes;
            break;
        case Side::WantNo: // it agreed to what we no longer want
            side = Side::No;
            break;
        case Side::Yes:
            break;
        }
    } else {
        switch (side) {
        // An option that was on is being turned off, which has to be acknowledged. The cases below
        // send nothing, as they answer a request of ours or change nothing.
        case Side::Yes:
            side = Side::No;
            sendCommand(no, option);
            break;
        case Side::WantYes:
        case Side::WantNo:
            side = Side::No;
            break;
        case Side::No:
            break;
        }
    }

    // Runs after the switch, so m_us already holds the outcome: a DO has made it Yes and the
    // settings can go out, while a DONT during negotiation ends the attempt.
    if (aboutUs && option == kComPort) {
        if (m_us[kComPort] == Side::Yes)
            sendLineSettings();
        else if (m_state == State::Negotiating)
            fail("the server refused COM port control (RFC 2217), so the line cannot be set to "
                 "4800 baud 8N1; if it is a raw TCP port, use tcp://");
    }
}

// Takes one complete subnegotiation with doubled IAC bytes already undone: the first byte is the
// command, the rest its value.
void TelnetComPort::handleSubnegotiation()
{
    if (m_subOption != kComPort || m_sub.empty())
        return;
    const auto command = static_cast<std::uint8_t>(m_sub[0]);
    const std::string_view value = std::string_view(m_sub).substr(1);
    // The server's answers carry the command number raised by kServerOffset. This test also keeps
    // the subtraction in the switch from going negative.
    if (command < kServerOffset || value.empty())
        return;
    const auto byte = static_cast<std::uint8_t>(value[0]);
    // Before the line is ready an answer that differs is a setting the
    // server would not make; once it is ready, one that differs is the line
    // changed under the running exchange (another client of the server, or
    // its operator). Either way the UPS could not be read right.
    const std::string verb =
        m_state == State::Ready ? "the server changed the line to " : "the server set the line to ";
    switch (command - kServerOffset) {
    case kSetBaudRate: {
        // A shortened answer counts as no answer, so missing() would still list the speed.
        if (value.size() < 4)
            return;
        std::uint32_t baud = 0;
        // Rebuilds the number highest byte first: 00 00 12 c0 gives 0x12c0, or 4800. The cast
        // stops c0 from being sign-extended where char is signed.
        for (int i = 0; i < 4; ++i)
            baud = (baud << 8) | static_cast<std::uint8_t>(value[static_cast<std::size_t>(i)]);
        m_baud = baud;
        if (baud != kBaudRate)
            fail(verb + std::to_string(baud) +
                 " baud, not 4800 (it may not allow the speed to be changed)");
        break;
    }
    case kSetDataSize:
        m_dataBits = byte;
        if (byte != kDataBits)
            fail(verb + std::to_string(byte) + " data bits, not 8");
        break;
    case kSetParity:
        m_parity = byte;
        if (byte != kParityNone)
            fail(verb + parityName(byte) + ", not no parity");
        break;
    case kSetStopSize:
        m_stopBits = byte;
        if (byte != kStopBitsOne)
            fail(verb + stopBitsName(byte) + ", not 1 stop bit");
        break;
    case kSetControl:
        // DTR and RTS are recorded but not judged: a server that reports them off does not fail
        // the link.
        if (byte == kControlDtrOn || byte == kControlDtrOff) {
            m_dtr = byte == kControlDtrOn;
        } else if (byte == kControlRtsOn || byte == kControlRtsOff) {
            m_rts = byte == kControlRtsOn;
        } else if (const std::optional<std::string> flow = flowControlName(byte)) {
            // The UPS has no handshake lines: with flow control on, the
            // server would hold back what the program sends.
            m_flowControl = byte;
            if (byte != kControlNoFlow)
                fail(verb + *flow + ", not no flow control");
        }
        break;
    default:
        break; // line and modem state notices: nothing the link needs
    }
    // Reached after a mismatch too, where it does nothing because fail() has already left
    // Negotiating.
    checkReady();
}

// Returns only the bytes meant for the program. The parse position lives in members, so a command
// split between two calls is picked up where it stopped. Replies are queued, not returned, so the
// caller has to fetch them with takeOutgoing() afterwards.
std::string TelnetComPort::receive(std::string_view bytes)
{
    std::string data;
    data.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<std::uint8_t>(ch);
        switch (m_parse) {
        case Parse::Data:
            if (c == kIac)
                m_parse = Parse::Iac;
            else
                data += ch;
            break;
        case Parse::Iac:
            // A doubled IAC is one data byte: ff ff in gives a single ff out.
            if (c == kIac) {
                data += ch;
                m_parse = Parse::Data;
            } else if (c == kWill || c == kWont || c == kDo || c == kDont) {
                m_command = c;
                m_parse = Parse::Option;
            } else if (c == kSb) {
                m_parse = Parse::SubOption;
            } else {
                m_parse = Parse::Data; // NOP, GA, a stray SE and the like
            }
            break;
        case Parse::Option:
            handleOption(m_command, c);
            m_parse = Parse::Data;
            break;
        case Parse::SubOption:
            m_subOption = c;
            m_sub.clear();
            m_parse = Parse::Sub;
            break;
        case Parse::Sub:
            // IAC is looked for even once the buffer is full, so the end of an overlong
            // subnegotiation is still found and the data after it is read normally.
            if (c == kIac)
                m_parse = Parse::SubIac;
            else if (m_sub.size() < kLongestSub)
                m_sub += ch;
            break;
        case Parse::SubIac:
            if (c == kIac) {
                if (m_sub.size() < kLongestSub)
                    m_sub += ch;
                m_parse = Parse::Sub;
            } else if (c == kSe) {
                // The IAC SE pair ends the subnegotiation. An overlong one is handled with the
                // first kLongestSub bytes that were kept.
                handleSubnegotiation();
                m_parse = Parse::Data;
            } else {
                // A command inside a subnegotiation: the subnegotiation is
                // broken off and the command read as usual.
                m_sub.clear();
                m_parse = Parse::Iac;
                if (c == kWill || c == kWont || c == kDo || c == kDont) {
                    m_command = c;
                    m_parse = Parse::Option;
                } else if (c == kSb) {
                    m_parse = Parse::SubOption;
                } else {
                    m_parse = Parse::Data;
                }
            }
            break;
        }
    }
    return data;
}

} // namespace pellix
