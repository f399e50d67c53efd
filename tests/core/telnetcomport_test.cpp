// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/netserial/telnetcomport.h"

using namespace pellix;

namespace {

using T = TelnetComPort;

// Feeds scripted server bytes to a T and checks what comes out of it: the serial data that
// receive() returns, the replies waiting in takeOutgoing(), and the state with its failure text.
// Small builders assemble the scripts, from single bytes up to a whole agreeing server. A test
// that holds a T calls start() before receive(), because the offers made there decide whether a
// later server command is an answer or a new request. The tables pair a script with its expected
// result, and two of the suites replay each script cut into single bytes, so a half-read command
// must survive between calls.
std::string bytes(std::initializer_list<int> codes)
{
    std::string out;
    // The list holds ints so that 0xFF can be written without a narrowing error where char is
    // signed; the cast keeps the low 8 bits. Appending char by char also keeps zero bytes, which a
    // string literal would end at: 4800 baud starts with two of them.
    for (const int c : codes)
        out += static_cast<char>(c);
    return out;
}

// Three bytes, verb before option: cmd(T::kWill, 1) is IAC WILL 1.
std::string cmd(std::uint8_t command, std::uint8_t option)
{
    return bytes({T::kIac, command, option});
}

// A COM port answer from the server: IAC SB 44 (command+100) value IAC SE.
std::string answer(std::uint8_t command, std::string value)
{
    // Only the value is escaped. The IACs of the frame must stay single, or they would read as
    // data bytes and the subnegotiation would neither begin nor end.
    return bytes({T::kIac, T::kSb, T::kComPort, command + T::kServerOffset}) + T::escape(value) +
           bytes({T::kIac, T::kSe});
}

// Four bytes, highest first, as the COM port option carries a speed: 4800 is 0x12C0 and becomes 00
// 00 12 C0. The shift binds tighter than the mask, so each byte is shifted down first and then cut
// to 8 bits.
std::string baud(std::uint32_t rate)
{
    return bytes({static_cast<int>(rate >> 24 & 0xff), static_cast<int>(rate >> 16 & 0xff),
                  static_cast<int>(rate >> 8 & 0xff), static_cast<int>(rate & 0xff)});
}

// The value of the settings that take one byte: data size, parity, stop size and control.
std::string one(int value)
{
    // The braces matter: they pass a list holding one code, not a length.
    return bytes({value});
}

// What a willing server sends: agreement, then every setting confirmed.
std::string agreeingServer(std::uint32_t rate = 4800, int dataBits = 8, int parity = 1,
                           int stopBits = 1, int flow = T::kControlNoFlow)
{
    // The defaults are the line the client asks for, so overriding one argument gives a server
    // that differs in that setting alone, and a failure can be pinned on it. The DO for COM port
    // control leads, since confirmations without it do not make the line ready.
    return cmd(T::kDo, T::kComPort) + cmd(T::kDo, T::kBinary) + cmd(T::kWill, T::kBinary) +
           cmd(T::kWill, T::kSuppressGoAhead) + answer(T::kSetBaudRate, baud(rate)) +
           answer(T::kSetDataSize, one(dataBits)) + answer(T::kSetParity, one(parity)) +
           answer(T::kSetStopSize, one(stopBits)) + answer(T::kSetControl, one(flow));
}

// Feeds `server` whole or one byte at a time; the serial bytes that came out.
std::string feed(T &telnet, const std::string &server, bool byteByByte)
{
    // One receive() call sees the whole script, so several commands must be handled in a single
    // pass.
    if (!byteByByte)
        return telnet.receive(server);
    std::string data;
    // Here each command spans several calls, and the pieces of serial data are joined to compare
    // with the whole feed.
    for (const char ch : server)
        data += telnet.receive(std::string(1, ch));
    return data;
}

// Walks the opening exchange in order: offers, agreement, settings. The offers are searched for in
// any order, while the settings are compared byte for byte.
TEST(TelnetComPort, OffersComPortControlAndSetsTheLineOnceAgreed)
{
    T telnet;
    // The offers are the return value of start(); replies caused by later input are fetched with
    // takeOutgoing() instead.
    const std::string offers = telnet.start();
    EXPECT_NE(offers.find(cmd(T::kWill, T::kComPort)), std::string::npos);
    EXPECT_NE(offers.find(cmd(T::kWill, T::kBinary)), std::string::npos);
    EXPECT_NE(offers.find(cmd(T::kDo, T::kBinary)), std::string::npos);
    // Nothing is set before the server agrees.
    EXPECT_EQ(offers.find(bytes({T::kIac, T::kSb})), std::string::npos);

    // A command holds no serial data, so receive() returns nothing even though it has just queued
    // the settings.
    EXPECT_EQ(telnet.receive(cmd(T::kDo, T::kComPort)), "");
    const std::string settings = telnet.takeOutgoing();
    // Written as plain numbers because answer() would add the server's 100: the client sends
    // command 1 for the speed where the server confirms with 101. Command 5 goes out three times,
    // since flow control, DTR and RTS share it and differ in the value alone.
    const std::string expected =
        bytes({T::kIac, T::kSb, 44, 1, 0, 0, 0x12, 0xC0, T::kIac, T::kSe}) + // 4800 baud
        bytes({T::kIac, T::kSb, 44, 2, 8, T::kIac, T::kSe}) +                // 8 data bits
        bytes({T::kIac, T::kSb, 44, 3, 1, T::kIac, T::kSe}) +                // no parity
        bytes({T::kIac, T::kSb, 44, 4, 1, T::kIac, T::kSe}) +                // 1 stop bit
        bytes({T::kIac, T::kSb, 44, 5, 1, T::kIac, T::kSe}) +                // no flow control
        bytes({T::kIac, T::kSb, 44, 5, 8, T::kIac, T::kSe}) +                // DTR on
        bytes({T::kIac, T::kSb, 44, 5, 11, T::kIac, T::kSe});                // RTS on
    // Comparing the whole string also catches a changed order or an extra command.
    EXPECT_EQ(settings, expected);
    // Sending the settings is not enough: the state stays at Negotiating until the server has
    // confirmed them.
    EXPECT_EQ(telnet.state(), T::State::Negotiating);

    // The agreement repeated sends nothing again.
    telnet.receive(cmd(T::kDo, T::kComPort));
    // This also shows that takeOutgoing() empties the queue, or the settings fetched above would
    // appear again.
    EXPECT_EQ(telnet.takeOutgoing(), "");
}

struct NegotiationCase
{
    // Becomes the last part of the test's name, where GoogleTest accepts letters, digits and
    // underscores, and no name twice in a suite.
    const char *name;
    std::string server; // everything the server sends
    T::State state;
    // Left empty for the other states, where it is not looked at.
    const char *failure; // part of the reason, when failed
};

class Negotiation : public ::testing::TestWithParam<NegotiationCase>
{
};

// Each script is fed whole and one byte at a time: a command cut anywhere
// must read the same.
TEST_P(Negotiation, EndsAsTheServerAnswers)
{
    const NegotiationCase &c = GetParam();
    for (const bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte ? "byte by byte" : "whole");
        // A new object for each pass, since the state left by the first one would decide the
        // outcome of the second.
        T telnet;
        telnet.start();
        // The scripts consist of commands alone, so any byte returned here is a piece of a command
        // taken for serial data.
        EXPECT_EQ(feed(telnet, c.server, byteByByte), "") << "no command may reach the line";
        EXPECT_EQ(telnet.state(), c.state);
        // The reason is matched by a fragment, and the full text is printed when it is not found.
        if (c.state == T::State::Failed) {
            EXPECT_NE(telnet.failure().find(c.failure), std::string::npos) << telnet.failure();
        }
    }
}

// Ready takes the agreement and all five confirmations: speed, data size, parity, stop size and
// flow control. Leaving out one of them keeps the state at Negotiating, while a differing value
// fails it. DTR and RTS answers share the control command with flow control but must not count
// against the line. In EscapedValue, 0xFF00FF is 16711935: its bytes 00 FF 00 FF travel as 00 FF
// FF 00 FF FF, and only undoubling them gives that number back.
INSTANTIATE_TEST_SUITE_P(
    Servers, Negotiation,
    ::testing::Values(
        NegotiationCase{"Agrees", agreeingServer(), T::State::Ready, ""},
        NegotiationCase{"AgreesWithoutModemLines",
                        agreeingServer() + answer(T::kSetControl, one(T::kControlDtrOff)) +
                            answer(T::kSetControl, one(T::kControlRtsOff)),
                        T::State::Ready, ""},
        NegotiationCase{"RefusesComPort", cmd(T::kDont, T::kComPort), T::State::Failed,
                        "refused COM port control"},
        NegotiationCase{"KeepsItsSpeed", agreeingServer(9600), T::State::Failed, "9600 baud"},
        NegotiationCase{"SevenDataBits", agreeingServer(4800, 7), T::State::Failed, "7 data bits"},
        NegotiationCase{"EvenParity", agreeingServer(4800, 8, 3), T::State::Failed, "even parity"},
        NegotiationCase{"TwoStopBits", agreeingServer(4800, 8, 1, 2), T::State::Failed,
                        "2 stop bits"},
        // The UPS has no handshake lines: flow control must be off.
        NegotiationCase{"HardwareFlowControl", agreeingServer(4800, 8, 1, 1, 3), T::State::Failed,
                        "hardware (RTS/CTS) flow control, not no flow control"},
        NegotiationCase{"XonXoffFlowControl", agreeingServer(4800, 8, 1, 1, 2), T::State::Failed,
                        "XON/XOFF flow control"},
        NegotiationCase{"DsrFlowControl", agreeingServer(4800, 8, 1, 1, 19), T::State::Failed,
                        "DSR flow control"},
        NegotiationCase{"FlowControlNeverConfirmed",
                        cmd(T::kDo, T::kComPort) + answer(T::kSetBaudRate, baud(4800)) +
                            answer(T::kSetDataSize, one(8)) + answer(T::kSetParity, one(1)) +
                            answer(T::kSetStopSize, one(1)),
                        T::State::Negotiating, ""},
        NegotiationCase{"AgreesButNeverConfirms", cmd(T::kDo, T::kComPort), T::State::Negotiating,
                        ""},
        NegotiationCase{"SpeedConfirmedBeforeAgreement",
                        answer(T::kSetBaudRate, baud(4800)) + answer(T::kSetDataSize, one(8)) +
                            answer(T::kSetParity, one(1)) + answer(T::kSetStopSize, one(1)) +
                            answer(T::kSetControl, one(T::kControlNoFlow)),
                        T::State::Negotiating, ""},
        // 0xFF inside a value is doubled on the wire.
        NegotiationCase{"EscapedValue",
                        cmd(T::kDo, T::kComPort) + answer(T::kSetBaudRate, baud(0xFF00FF)),
                        T::State::Failed, "16711935 baud"}),
    [](const auto &info) { return std::string(info.param.name); });

struct OptionCase
{
    // Shown as the test's name, so unique and without blanks.
    const char *name;
    std::string server;
    // The exact bytes, empty when the client must stay silent.
    std::string reply; // what the client answers
};

class Options : public ::testing::TestWithParam<OptionCase>
{
};

TEST_P(Options, AnswerOnlyWhatChangesState)
{
    T telnet;
    telnet.start();
    telnet.receive(GetParam().server);
    // Compared in full, so the offers already returned by start() must not turn up here a second
    // time.
    EXPECT_EQ(telnet.takeOutgoing(), GetParam().reply);
}

// A reply is due only when a request is refused for the first time or changes an option's state;
// without that rule two ends could answer each other forever. In BinaryAgreedThenRefused the DO
// accepts our offer silently, the first DONT turns the option off and draws one WONT, and the
// second DONT finds it off already.
INSTANTIATE_TEST_SUITE_P(
    Requests, Options,
    ::testing::Values(
        // Echo is refused: what the program sends must not come back.
        OptionCase{"WillEchoIsRefused", cmd(T::kWill, 1), cmd(T::kDont, 1)},
        OptionCase{"DoTerminalTypeIsRefused", cmd(T::kDo, 24), cmd(T::kWont, 24)},
        OptionCase{"WillLinemodeIsRefused", cmd(T::kWill, 34), cmd(T::kDont, 34)},
        // Answers to our own offers need no answer back.
        OptionCase{"AgreementToOurOffers", cmd(T::kDo, T::kBinary) + cmd(T::kWill, T::kBinary), ""},
        OptionCase{"RefusalOfOurOffer", cmd(T::kDont, T::kBinary) + cmd(T::kWont, T::kBinary), ""},
        // A refusal of something agreed is acknowledged once.
        OptionCase{"BinaryAgreedThenRefused",
                   cmd(T::kDo, T::kBinary) + cmd(T::kDont, T::kBinary) + cmd(T::kDont, T::kBinary),
                   cmd(T::kWont, T::kBinary)},
        OptionCase{"UnaskedWillSuppressGoAhead", cmd(T::kWill, T::kSuppressGoAhead), ""},
        OptionCase{"UnaskedDoSuppressGoAhead", cmd(T::kDo, T::kSuppressGoAhead),
                   cmd(T::kWill, T::kSuppressGoAhead)},
        // A request refused once is not answered again, whatever comes
        // between: the state stayed No, nothing changed.
        OptionCase{"RepeatedRefusalsLoopNot",
                   cmd(T::kWill, 1) + cmd(T::kWill, 1) + cmd(T::kWont, 1) + cmd(T::kWont, 1) +
                       cmd(T::kWill, 1),
                   cmd(T::kDont, 1)},
        OptionCase{"EchoStormAnsweredOnce",
                   [] {
                       std::string storm;
                       // Both directions are asked in each round, so 2000 requests draw just two
                       // answers, 6 bytes in all. The WONT comes first because DO leads the round.
                       for (int i = 0; i < 1000; ++i)
                           storm += cmd(T::kDo, 1) + cmd(T::kWill, 1);
                       return storm;
                   }(),
                   cmd(T::kWont, 1) + cmd(T::kDont, 1)},
        // Each side's refusal stands alone: DO ECHO refused says nothing
        // about WILL ECHO.
        OptionCase{"RefusedPerSide", cmd(T::kDo, 1) + cmd(T::kDo, 1) + cmd(T::kWill, 1),
                   cmd(T::kWont, 1) + cmd(T::kDont, 1)}),
    [](const auto &info) { return std::string(info.param.name); });

struct DataCase
{
    const char *name;
    // One receive() call per element, so the borders between elements are the places where the
    // input is cut.
    std::vector<std::string> reads;
    std::string data;
};

class Data : public ::testing::TestWithParam<DataCase>
{
};

// The UPS's bytes come out exactly, whatever the server mixed in and
// wherever the reads were cut.
TEST_P(Data, ComesOutWithoutTelnet)
{
    T telnet;
    telnet.start();
    telnet.receive(agreeingServer());
    // An ASSERT, because the data checks below would mean little on a line that never became
    // ready.
    ASSERT_EQ(telnet.state(), T::State::Ready);
    std::string data;
    // The object is kept across the reads: a 0xFF at the end of one must be remembered to make
    // sense of the next.
    for (const std::string &read : GetParam().reads)
        data += telnet.receive(read);
    EXPECT_EQ(data, GetParam().data);
}

// In TwoDoubledIacs the four FF bytes arrive as 1, 2 and 1: the first pair closes at the start of
// the second read and the next pair spans into the third. In NoticeSplitWithEscapedValue the first
// two FFs are one value byte, and the third forms the closing IAC SE. Codes 241 and 249 take no
// option byte, so the digit behind them must survive.
INSTANTIATE_TEST_SUITE_P(
    Reads, Data,
    ::testing::Values(
        DataCase{"Plain", {"00FF\r\n"}, "00FF\r\n"},
        DataCase{"DoubledIac", {bytes({'A', 0xFF, 0xFF, 'B'})}, bytes({'A', 0xFF, 'B'})},
        DataCase{
            "DoubledIacSplit", {bytes({'A', 0xFF}), bytes({0xFF, 'B'})}, bytes({'A', 0xFF, 'B'})},
        DataCase{"TwoDoubledIacs",
                 {bytes({0xFF}), bytes({0xFF, 0xFF}), bytes({0xFF})},
                 bytes({0xFF, 0xFF})},
        DataCase{"CommandInTheMiddle", {"12" + cmd(T::kWill, 1) + "34"}, "1234"},
        DataCase{
            "CommandSplit", {"12" + bytes({0xFF}), bytes({T::kWill}), bytes({1}) + "34"}, "1234"},
        DataCase{"NopAndGoAhead", {bytes({'1', 0xFF, 241, '2', 0xFF, 249, '3'})}, "123"},
        DataCase{"ModemStateNotice",
                 {"A" + bytes({0xFF, T::kSb, 44, 107, 0x30, 0xFF, T::kSe}) + "B"},
                 "AB"},
        DataCase{"NoticeSplitWithEscapedValue",
                 {"A" + bytes({0xFF, T::kSb, 44, 107, 0xFF}), bytes({0xFF, 0xFF}),
                  bytes({T::kSe}) + "B"},
                 "AB"},
        DataCase{"EveryHighByte",
                 {bytes({0x80, 0xFE, 0xFF, 0xFF, 0x7F})},
                 bytes({0x80, 0xFE, 0xFF, 0x7F})}),
    [](const auto &info) { return std::string(info.param.name); });

// The way out, from program to server: a lone 0xFF would start a command there. Other bytes, CR
// and LF included, pass unchanged, and two 0xFF become four.
TEST(TelnetComPort, EscapeDoublesEveryIac)
{
    EXPECT_EQ(T::escape("R5\r\n"), "R5\r\n");
    EXPECT_EQ(T::escape(bytes({0xFF})), bytes({0xFF, 0xFF}));
    EXPECT_EQ(T::escape(bytes({'a', 0xFF, 0xFF, 'b'})), bytes({'a', 0xFF, 0xFF, 0xFF, 0xFF, 'b'}));
}

struct LineChangeCase
{
    const char *name;
    std::string notice;  // what the server sends once the line is ready
    const char *failure; // part of the reason; empty: still ready
};

class LineChange : public ::testing::TestWithParam<LineChangeCase>
{
};

// Once ready, the line may not change under the running exchange: an
// answer or notice with another setting fails the connection, once; the
// same setting again changes nothing.
TEST_P(LineChange, AfterReadyFailsTheConnection)
{
    const LineChangeCase &c = GetParam();
    for (const bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte ? "byte by byte" : "whole");
        T telnet;
        telnet.start();
        // The script is agreement alone, so no serial byte may appear before the notice is fed.
        ASSERT_EQ(feed(telnet, agreeingServer(), byteByByte), "");
        ASSERT_EQ(telnet.state(), T::State::Ready);
        // The UPS's bytes around the notice still come out.
        EXPECT_EQ(feed(telnet, "A" + c.notice + "B", byteByByte), "AB");
        if (*c.failure == '\0') {
            EXPECT_EQ(telnet.state(), T::State::Ready);
            // Moves to the next pass; a return here would skip the byte by byte one.
            continue;
        }
        EXPECT_EQ(telnet.state(), T::State::Failed);
        EXPECT_NE(telnet.failure().find(c.failure), std::string::npos) << telnet.failure();
        // A second change keeps the first reason.
        const std::string first = telnet.failure();
        // Five data bits differ from every setting used in the table, so an overwritten reason
        // would show up as a different text.
        feed(telnet, answer(T::kSetDataSize, one(5)), byteByByte);
        EXPECT_EQ(telnet.failure(), first);
    }
}

// The five changes expect "changed the line to", which tells them from a refusal during
// negotiation. The last two cases stay ready: a full repeat of the agreed settings, and modem line
// news, which is no line setting.
INSTANTIATE_TEST_SUITE_P(
    Notices, LineChange,
    ::testing::Values(LineChangeCase{"Speed", answer(T::kSetBaudRate, baud(9600)),
                                     "the server changed the line to 9600 baud"},
                      LineChangeCase{"DataBits", answer(T::kSetDataSize, one(7)),
                                     "the server changed the line to 7 data bits"},
                      LineChangeCase{"Parity", answer(T::kSetParity, one(2)),
                                     "the server changed the line to odd parity"},
                      LineChangeCase{"StopBits", answer(T::kSetStopSize, one(2)),
                                     "the server changed the line to 2 stop bits"},
                      LineChangeCase{
                          "FlowControl", answer(T::kSetControl, one(3)),
                          "the server changed the line to hardware (RTS/CTS) flow control"},
                      LineChangeCase{"SameSettingsAgain", agreeingServer(), ""},
                      LineChangeCase{"ModemLinesOnly",
                                     answer(T::kSetControl, one(T::kControlDtrOff)) +
                                         bytes({0xFF, T::kSb, 44, 107, 0x30, 0xFF, T::kSe}),
                                     ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TelnetComPort, ModemLineAnswersAreNoted)
{
    T telnet;
    telnet.start();
    telnet.receive(agreeingServer() + answer(T::kSetControl, one(T::kControlDtrOff)));
    EXPECT_EQ(telnet.state(), T::State::Ready);
    EXPECT_EQ(telnet.dtr(), false);
    // No answer about RTS came, and that must stay distinct from an answer saying it is off.
    EXPECT_EQ(telnet.rts(), std::nullopt);
    EXPECT_EQ(telnet.confirmedBaudRate(), 4800u);
}

TEST(TelnetComPort, MissingNamesWhatTheServerLeftUnanswered)
{
    T telnet;
    telnet.start();
    // The 3 is just the number put into the text; no time passes here. Before the server agrees,
    // the message is about the offer, not the settings.
    EXPECT_EQ(telnet.missing(3), "the server did not answer the offer of COM port control "
                                 "(RFC 2217) within 3 s; if it is a raw TCP port, use tcp://");
    // Agreement plus two of five confirmations leaves three to be named, and they are listed in
    // the order in which the settings are sent.
    telnet.receive(cmd(T::kDo, T::kComPort) + answer(T::kSetBaudRate, baud(4800)) +
                   answer(T::kSetParity, one(1)));
    EXPECT_EQ(telnet.missing(3), "the server did not confirm the line settings within 3 s (no "
                                 "answer for data bits, stop bits, flow control)");
}

TEST(TelnetComPort, AnOverlongSubnegotiationIsDroppedNotStored)
{
    T telnet;
    telnet.start();
    // Opens a speed answer, 101 being 100 + 1, and leaves it unfinished for the filler.
    std::string flood = bytes({0xFF, T::kSb, 44, 101});
    flood += std::string(100000, 'x');
    flood += bytes({0xFF, T::kSe});
    // The closing IAC SE must still be recognised after 100000 filler bytes, or "ok" would be
    // swallowed as part of the value.
    EXPECT_EQ(telnet.receive(flood + "ok"), "ok");
    // 'x' is 0x78, so the first four bytes of the value read as 0x78787878.
    EXPECT_EQ(telnet.confirmedBaudRate(), 0x78787878u) << "read from its first bytes only";
}

} // namespace
