// SPDX-License-Identifier: GPL-3.0-or-later
#include "upsline.h"

#include <algorithm>

namespace pellix::sim {

// Carries bytes between a program and the simulated UPS on a timeline the caller supplies.
// receive() cuts the input at LF, fetches each reply, alters it as the faults ask and gives it to
// schedule(), which queues timed pieces in m_pending. nextPiece() takes them off again and merges
// in the stray line held in m_stray. As long as the configured delays are not negative, the queue
// stays in time order, so its front is the earliest piece and its back the last. Once m_hungUp is
// set, further input is ignored.
UpsLine::UpsLine(SimulatedUps &ups, LineFaults faults) : m_ups(ups), m_faults(faults) {}

std::vector<UpsLine::Exchange> UpsLine::receive(std::string_view bytes, Millis now)
{
    std::vector<Exchange> out;
    for (const char c : bytes) {
        if (m_hungUp)
            break;
        m_partial += c;
        if (c != '\n')
            continue;
        Exchange exchange{std::move(m_partial), {}};
        // A moved-from string has no guaranteed content, so it is cleared before the next command
        // is collected.
        m_partial.clear();
        ++m_lines;
        m_lastCommandAt = now;
        // With hangupAfter at 3, the third command still reaches the UPS and can change a
        // register, but its exchange carries an empty reply and the bytes behind its LF are
        // dropped.
        if (m_faults.hangupAfter > 0 && m_lines >= m_faults.hangupAfter) {
            // The UPS goes away with this command unanswered: nothing that
            // was still on its way arrives either.
            m_ups.receive(exchange.command);
            m_hungUp = true;
            m_pending.clear();
            m_stray.reset();
            out.push_back(std::move(exchange));
            break;
        }
        exchange.reply = m_ups.receive(exchange.command);
        if (m_faults.longLine > 0 && m_lines == 1 && !exchange.reply.empty()) {
            // Printable text that passes any filter, and never a line end.
            static constexpr std::string_view kText = "PELLIX BABBLE 0123456789 ";
            exchange.reply.clear();
            exchange.reply.reserve(m_faults.longLine);
            // The text is 25 characters long, so a longLine of 30 gives one full copy and then
            // "PELLI".
            while (exchange.reply.size() < m_faults.longLine)
                exchange.reply += kText.substr(
                    0, std::min(kText.size(), m_faults.longLine - exchange.reply.size()));
        }
        const std::string key = CommandKey(exchange.command);
        // This runs after the long-line step, so the glued line also goes in front of babble. A
        // silent unit stays silent.
        if (!m_faults.gluedLine.empty() && key == m_faults.gluedTo && !exchange.reply.empty())
            exchange.reply.insert(0, m_faults.gluedLine + "\r\n");
        schedule(exchange.reply, now, m_faults.lateFor.count(key) ? m_faults.lateBy : Millis{0});
        out.push_back(std::move(exchange));
    }
    return out;
}

void UpsLine::schedule(const std::string &reply, Millis now, Millis late)
{
    if (reply.empty())
        return;
    // A serial line never overtakes itself: a reply starts after the last
    // piece of the one before it.
    Millis at = now + m_faults.delay + late;
    // Bytes paced apart stay paced across replies: the next one's first
    // byte comes a gap after the last one's LF, not with it.
    if (!m_pending.empty())
        at = std::max(at,
                      m_pending.back().at + (m_faults.chunk > 0 ? m_faults.chunkGap : Millis{0}));
    // The reply is not empty here, so the step is above 0 and the loop ends. "0B40\r\n" with a
    // chunk of 4 leaves as 4 bytes at `at` and 2 bytes one chunkGap later.
    const std::size_t step = m_faults.chunk > 0 ? m_faults.chunk : reply.size();
    for (std::size_t pos = 0; pos < reply.size(); pos += step) {
        if (pos > 0)
            at += m_faults.chunkGap;
        m_pending.push_back({at, reply.substr(pos, step)});
    }
    // A copy with no gap joins the last piece; a later copy is one piece of its own and is not cut
    // into chunks.
    if (m_faults.duplicate) {
        if (m_faults.duplicate->count() == 0)
            m_pending.back().bytes += reply;
        else
            m_pending.push_back({at + *m_faults.duplicate, reply});
    }
    // The flag stays set after the stray line has left, which keeps it to one per UpsLine. Its
    // time counts from the last piece of the original reply, not from a duplicate.
    if (!m_faults.strayLine.empty() && !m_strayScheduled) {
        m_strayScheduled = true;
        m_stray = Piece{at + m_faults.strayAfter, m_faults.strayLine + "\r\n"};
    }
}

std::optional<std::string> UpsLine::nextPiece(Millis now)
{
    const bool reply = !m_pending.empty() && m_pending.front().at <= now;
    const bool stray = m_stray && m_stray->at <= now;
    std::string piece;
    // When both fall due at the same moment, the reply goes first.
    if (stray && (!reply || m_stray->at < m_pending.front().at)) {
        piece = std::move(m_stray->bytes);
        m_stray.reset();
    } else if (reply) {
        piece = std::move(m_pending.front().bytes);
        m_pending.pop_front();
        // Set when a piece is handed out, not when it is scheduled, so flooding() stays false
        // until the first reply has begun to leave. The stray line does not set it.
        m_repliedOnce = true;
    } else {
        return std::nullopt;
    }
    return piece;
}

std::string UpsLine::due(Millis now)
{
    std::string out;
    while (auto piece = nextPiece(now))
        out += *piece;
    return out;
}

std::optional<Millis> UpsLine::nextDue() const
{
    std::optional<Millis> next;
    if (!m_pending.empty())
        next = m_pending.front().at;
    if (m_stray && (!next || m_stray->at < *next))
        next = m_stray->at;
    return next;
}

std::optional<Millis> UpsLine::idleHangupDue() const
{
    if (m_faults.hangupIdle.count() <= 0 || m_lines == 0 || m_hungUp)
        return std::nullopt;
    // Counted from the last command, or from the last reply still on its way.
    Millis from = m_lastCommandAt;
    if (!m_pending.empty())
        from = std::max(from, m_pending.back().at);
    return from + m_faults.hangupIdle;
}

bool UpsLine::hangUpIfIdle(Millis now)
{
    // A queued piece blocks the hang-up even if its time has passed, so the driver has to take the
    // due pieces before this can succeed.
    if (const auto due = idleHangupDue(); due && *due <= now && m_pending.empty()) {
        m_hungUp = true;
        m_stray.reset();
    }
    return m_hungUp;
}

std::string FloodBlock()
{
    static constexpr std::string_view kLines =
        "PELLIX SIL 2000VA 230V\r\n0B40\r\n06C2\r\n120\r\n2409\r\n";
    std::string block;
    // Whole copies are appended until 64 KiB is reached, so the block can run over by part of a
    // copy; the extra room avoids a reallocation, and no line is cut at the block's end.
    block.reserve(64 * 1024 + kLines.size());
    while (block.size() < 64 * 1024)
        block += kLines;
    return block;
}

} // namespace pellix::sim
