// SPDX-License-Identifier: GPL-3.0-or-later
#include "simulatedups.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <iterator>

namespace pellix::sim {

// Turns command bytes into reply bytes for a simulated UPS whose register map starts, by default,
// from the canned set. receive() collects printable characters until LF, logs the finished command
// and passes it to answer(), which picks the reply; noise or garbling and the line end are put
// around it afterwards. answer() checks the faults in a fixed order, so an earlier one hides those
// behind it. An unfinished command stays in m_pending between calls, so the input may be split
// anywhere.
RegisterSet CannedRegisters()
{
    return {"PELLIX SIl 2000VA 230V",
            {{"R5", "0B40"},
             {"R4", "06C2"},
             {"TD", "120"},
             {"F%", "6"},
             {"R31", "2409"},
             {"R28", "1A00"},
             {"R34", "8D41"},
             {"R42", "F05A"}}};
}

SimulatedUps::SimulatedUps(RegisterSet registers) : m_registers(std::move(registers)) {}

std::string SimulatedUps::receive(std::string_view bytes)
{
    std::string out;
    for (char c : bytes) {
        if (c == '\n') {
            std::string command;
            // The swap leaves m_pending empty for the next line. The command is logged and counted
            // below even when the unit stays silent.
            command.swap(m_pending);
            if (m_commands.size() == kCommandsKept)
                m_commands.pop_front();
            m_commands.push_back(command);
            ++m_commandCount;
            if (faults.silent)
                continue;
            const std::string reply = answer(command);
            if (faults.noise)
                out += "!$" + reply + "*@\r\n";
            else if (faults.garble)
                out += std::string(kGarbleFront) + reply + std::string(kGarbleBack) + "\r\n";
            else
                out += reply + "\r\n";
        } else if (static_cast<unsigned char>(c) >= 32) {
            m_pending += c;
        }
    }
    return out;
}

namespace {

// The value a unit with a faulty store keeps for `value`: hex words and
// decimal numbers moved by `offset` (hex words wrap at 16 bits).
std::string shifted(std::string_view value, int offset, bool hex)
{
    long long n = 0;
    const char *end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, n, hex ? 16 : 10);
    // Only text that parses to its last character is shifted; an empty value or "12Z" is stored as
    // sent.
    if (ec != std::errc() || ptr != end)
        return std::string(value);
    char text[32];
    // With an offset of 1, "0B40" becomes "0B41" and "FFFF" wraps to "0000"; decimal "120" becomes
    // "121" and has no wrap.
    if (hex)
        std::snprintf(text, sizeof text, "%04llX",
                      static_cast<unsigned long long>(n + offset) & 0xFFFF);
    else
        std::snprintf(text, sizeof text, "%lld", n + offset);
    return text;
}

} // namespace

std::string CommandKey(std::string_view command)
{
    std::string text;
    for (const char c : command)
        if (static_cast<unsigned char>(c) >= 32)
            text += c;
    const auto equals = text.find('=');
    return equals == std::string::npos ? text : text.substr(0, equals + 1);
}

std::string SimulatedUps::answer(std::string_view command)
{
    if (faults.answerNK)
        return "NK";
    if (faults.refused.count(CommandKey(command)) != 0)
        return "NK";
    if (command == "V?")
        return faults.wrongModel ? "PELLIX SIL 2000VA 230V" : m_registers.identification;
    if (command == "Xw")
        return "OK";
    const auto eq = command.find('=');
    const std::string_view name = command.substr(0, eq);
    // A query has no "=", so its whole text is the name. An unknown name gets "NK" for queries and
    // set commands alike, so a set command never adds a register.
    const auto reg = m_registers.registers.find(name);
    if (reg == m_registers.registers.end())
        return "NK";
    if (eq == std::string_view::npos) {
        if (!faults.wrongRegister)
            return reg->second;
        // The map is in name order: "R4" gets the value of "R42", and "TD", the last canned name,
        // wraps round to "F%".
        auto other = std::next(reg);
        if (other == m_registers.registers.end())
            other = m_registers.registers.begin();
        return other->second;
    }
    if (faults.ignoreSets)
        return "OK";
    const std::string_view value = command.substr(eq + 1);
    const bool decimal = name == "TD" || name == "F%";
    reg->second =
        faults.storeOffBy != 0 ? shifted(value, faults.storeOffBy, !decimal) : std::string(value);
    return "OK";
}

} // namespace pellix::sim
