// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pellix {

// Theory of operation
//
// The port reports the UPS's answer in batches of characters with no regard
// to line boundaries. Kept characters collect across batches in a buffer of
// 255 cells; the characters of a longer line beyond that are dropped. A line
// is complete only when a batch ends in LF: an LF inside a batch is dropped
// like any control character, so two replies in one batch join into one line.
// The buffer is emptied before the finished line is handed back, so whatever
// arrives while that line is being handled (inside a modal box's event loop)
// starts the next line.
//
// A line joined that way holds more than one answer ("0B40" CR LF "8D41" CR
// LF arriving together make "0B408D41"): the line is still handed back as
// one, but marked, so nobody takes it for a register's value.
class ReplyLineAssembler
{
public:
    static constexpr std::size_t kCapacity = 255;

    // Takes one batch as the port delivered it. Returns the finished line
    // (possibly empty) when the batch ends in LF; otherwise keeps what it
    // collected for the next batch and returns nothing.
    std::optional<std::string> feed(std::string_view batch);
    // Whether the line last handed back joined more than one answer: an LF
    // inside it had kept characters on both sides.
    bool joined() const { return m_joined; }
    // Whether part of a line has been kept and waits for the rest.
    bool collecting() const { return LineLength > 0; }

    // Characters kept so far for the line not yet complete.
    std::size_t pending() const { return LineLength; }

private:
    std::array<char, kCapacity> LineBuffer{};
    std::size_t LineLength = 0;
    // Kept characters since the last LF inside the line, and whether an
    // earlier answer ended inside it.
    bool m_answerOpen = false;
    bool m_answerEnded = false;
    bool m_joinedSoFar = false;
    bool m_joined = false;
};

} // namespace pellix
