#include "upsline.h"

#include <algorithm>

namespace pellix::sim {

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
        m_partial.clear();
        ++m_lines;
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
        schedule(exchange.reply, now);
        out.push_back(std::move(exchange));
    }
    return out;
}

void UpsLine::schedule(const std::string &reply, Millis now)
{
    if (reply.empty())
        return;
    // A serial line never overtakes itself: a reply starts after the last
    // piece of the one before it.
    Millis at = now + m_faults.delay;
    if (!m_pending.empty())
        at = std::max(at, m_pending.back().at);
    const std::size_t step = m_faults.chunk > 0 ? m_faults.chunk : reply.size();
    for (std::size_t pos = 0; pos < reply.size(); pos += step) {
        if (pos > 0)
            at += m_faults.chunkGap;
        m_pending.push_back({at, reply.substr(pos, step)});
    }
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
    if (stray && (!reply || m_stray->at < m_pending.front().at)) {
        piece = std::move(m_stray->bytes);
        m_stray.reset();
    } else if (reply) {
        piece = std::move(m_pending.front().bytes);
        m_pending.pop_front();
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

} // namespace pellix::sim
