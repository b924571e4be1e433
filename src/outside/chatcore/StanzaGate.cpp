#include "chatcore/StanzaGate.h"

#include <expat.h>

#include <algorithm>
#include <cstring>

#include "modhub/XMPPNode.h"

namespace chatcore {

StanzaGate::Limits StanzaGate::DefaultLimits()
{
    using modhub::xmpp::StanzaLimits;
    return Limits{StanzaLimits::kMaxDepth, StanzaLimits::kMaxAttributes, StanzaLimits::kMaxChildren, kMaxStanzaBytes};
}

StanzaGate::StanzaGate(const Limits& limits) : m_limits(limits)
{
    newParser(0);
}

StanzaGate::~StanzaGate()
{
    if (m_parser)
        XML_ParserFree(m_parser);
}

// A parser whose byte 0 is stream offset `at`. After a skipped stanza it
// first reads the stream's start tag again, so it stands inside the stream.
void StanzaGate::newParser(std::uint64_t at)
{
    if (m_parser)
        XML_ParserReset(m_parser, nullptr);
    else
        m_parser = XML_ParserCreate(nullptr);
    if (!m_parser) {
        m_passThrough = true;  // nothing to bound with: the consumer's own limits are all there is
        return;
    }
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &StanzaGate::onStart, &StanzaGate::onEnd);
    XML_SetCharacterDataHandler(m_parser, &StanzaGate::onText);
    m_depth = 0;
    m_refusing = false;
    m_counts.clear();
    m_lastEventEnd = at;
    m_base = at;
    if (at == 0 || m_streamTag.empty())
        return;
    m_base = at - m_streamTag.size();
    m_priming = true;
    const bool primed =
        XML_Parse(m_parser, m_streamTag.data(), static_cast<int>(m_streamTag.size()), XML_FALSE) == XML_STATUS_OK;
    m_priming = false;
    if (!primed || m_depth != 1)
        m_passThrough = true;
}

void StanzaGate::Reset()
{
    m_held.clear();
    m_skip = 0;
    m_heldFrom = 0;
    m_fed = 0;
    m_passThrough = false;
    m_skipping = false;
    m_streamTag.clear();
    newParser(0);
}

std::vector<StanzaGate::Drop> StanzaGate::TakeDrops()
{
    std::vector<Drop> drops;
    drops.swap(m_drops);
    return drops;
}

std::uint64_t StanzaGate::position() const
{
    return m_base + static_cast<std::uint64_t>(XML_GetCurrentByteIndex(m_parser));
}

std::uint64_t StanzaGate::eventEnd() const
{
    return position() + static_cast<std::uint64_t>(XML_GetCurrentByteCount(m_parser));
}

// Moves the held bytes before `offset` on (to *out), or throws them away
// (out null).
void StanzaGate::passTo(std::uint64_t offset, std::string* out)
{
    if (offset <= m_heldFrom)
        return;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(offset - m_heldFrom, m_held.size() - m_skip));
    if (out)
        out->append(m_held, m_skip, n);
    m_skip += n;
    m_heldFrom += n;
}

// Leaves the parser after the current piece; the scan takes over from there.
void StanzaGate::refuse(const char* why)
{
    m_refusing = true;
    m_refusal = why;
    m_counts.clear();
    XML_StopParser(m_parser, XML_FALSE);
}

void StanzaGate::endDrop(std::uint64_t end)
{
    passTo(end, nullptr);
    m_drops.push_back(Drop{m_stanzaName, m_refusal});
    m_refusing = false;
}

void StanzaGate::Feed(const char* data, std::size_t length, std::string& out)
{
    if (m_passThrough) {
        out.append(data, length);
        return;
    }
    m_held.append(data, length);
    m_mostHeld = std::max<std::uint64_t>(m_mostHeld, m_held.size() - m_skip);
    const std::uint64_t offset = m_fed;
    m_fed += length;
    m_out = &out;
    process(data, length, offset);
    // A stanza past its size in one piece the parser keeps whole (a huge tag
    // or attribute) is scanned again from the last piece the parser reported.
    if (!m_passThrough && !m_skipping && m_depth >= 2 && m_fed - m_stanzaStart > m_limits.bytes) {
        m_refusing = true;
        m_refusal = "too large";
        m_skipping = true;
        m_scanDepth = static_cast<std::uint64_t>(m_depth - 1);
        m_scan = Scan::Text;
        const std::uint64_t from = m_lastEventEnd;
        const std::string tail = m_held.substr(m_skip + static_cast<std::size_t>(from - m_heldFrom));
        process(tail.data(), tail.size(), from);
    }
    m_out = nullptr;
    if (m_passThrough) {
        out.append(m_held, m_skip, std::string::npos);
        m_heldFrom = m_fed;
        m_held.clear();
        m_skip = 0;
        return;
    }
    // Everything held now belongs to the refused stanza: its bytes go at
    // once, so a stanza that never ends costs no memory either.
    if (m_skipping)
        passTo(m_fed, nullptr);
    m_held.erase(0, m_skip);
    m_skip = 0;
}

// Reads bytes that start at stream offset `offset`, with the parser or, in a
// refused stanza, the scan.
void StanzaGate::process(const char* data, std::size_t length, std::uint64_t offset)
{
    while (length > 0 && !m_passThrough) {
        if (m_skipping) {
            const std::size_t used = scan(data, length);
            data += used;
            length -= used;
            offset += used;
            if (!m_skipping) {
                endDrop(offset);
                newParser(offset);
            }
            continue;
        }
        const int piece = length > (1u << 30) ? (1 << 30) : static_cast<int>(length);
        m_pieceEnd = offset + static_cast<std::uint64_t>(piece);
        const XML_Status status = XML_Parse(m_parser, data, piece, XML_FALSE);
        if (status == XML_STATUS_OK) {
            data += piece;
            length -= static_cast<std::size_t>(piece);
            offset += static_cast<std::uint64_t>(piece);
            continue;
        }
        if (XML_GetErrorCode(m_parser) != XML_ERROR_ABORTED) {
            m_passThrough = true;
            return;
        }
        // Stopped after the piece that went past a bound.
        const std::uint64_t resume = std::max(m_lastEventEnd, offset);
        const std::size_t used = static_cast<std::size_t>(std::min<std::uint64_t>(resume - offset, length));
        data += used;
        length -= used;
        offset += used;
        if (m_refusing) {
            passTo(offset, nullptr);
            m_skipping = true;
            m_scanDepth = static_cast<std::uint64_t>(m_depth - 1);
            m_scan = Scan::Text;
        } else {
            newParser(offset);  // the refused stanza ended with that piece
        }
    }
}

// Follows a refused stanza's bytes to its end tag: how many bytes belong to
// it (all of them while it goes on). The stream was well-formed up to here;
// what follows only has to be counted, not checked.
std::size_t StanzaGate::scan(const char* data, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        const char c = data[i];
        switch (m_scan) {
        case Scan::Text:
            if (c == '<')
                m_scan = Scan::Open;
            break;
        case Scan::Open:
            if (c == '/') {
                m_scan = Scan::End;
            } else if (c == '!') {
                m_scan = Scan::Bang;
                m_bang.clear();
            } else if (c == '?') {
                m_scan = Scan::Pi;
                m_match = 0;
            } else {
                m_scan = Scan::Start;
                m_slash = false;
            }
            break;
        case Scan::Start:
            if (c == '"' || c == '\'') {
                m_quote = c;
                m_scan = Scan::Quoted;
            } else if (c == '>') {
                if (!m_slash)
                    ++m_scanDepth;
                m_scan = Scan::Text;
            } else {
                m_slash = c == '/';
            }
            break;
        case Scan::Quoted:
            if (c == m_quote)
                m_scan = Scan::Start;
            break;
        case Scan::End:
            if (c == '>') {
                m_scan = Scan::Text;
                if (--m_scanDepth == 0) {
                    m_skipping = false;
                    return i + 1;
                }
            }
            break;
        case Scan::Bang: {
            static const std::string comment = "--", cdata = "[CDATA[";
            m_bang += c;
            m_match = 0;
            if (m_bang == comment)
                m_scan = Scan::Comment;
            else if (m_bang == cdata)
                m_scan = Scan::CData;
            else if (comment.compare(0, m_bang.size(), m_bang) != 0 && cdata.compare(0, m_bang.size(), m_bang) != 0)
                m_scan = c == '>' ? Scan::Text : Scan::Declaration;
            break;
        }
        case Scan::Comment:
        case Scan::CData: {
            const char closing = m_scan == Scan::Comment ? '-' : ']';
            if (c == closing)
                m_match = std::min(m_match + 1, 2);
            else if (c == '>' && m_match == 2)
                m_scan = Scan::Text;
            else
                m_match = 0;
            break;
        }
        case Scan::Pi:
            if (c == '>' && m_match)
                m_scan = Scan::Text;
            else
                m_match = c == '?';
            break;
        case Scan::Declaration:
            if (c == '>')
                m_scan = Scan::Text;
            break;
        }
    }
    return length;
}

void StanzaGate::onStart(void* self, const char* name, const char** attrs)
{
    auto* g = static_cast<StanzaGate*>(self);
    ++g->m_events;
    ++g->m_depth;
    if (g->m_priming)
        return;
    g->m_lastEventEnd = g->eventEnd();
    if (g->m_depth == 1) {  // the stream's own element
        const std::uint64_t from = g->position();
        if (from >= g->m_heldFrom)
            g->m_streamTag = g->m_held.substr(g->m_skip + static_cast<std::size_t>(from - g->m_heldFrom),
                                              static_cast<std::size_t>(g->m_lastEventEnd - from));
        g->passTo(g->m_lastEventEnd, g->m_out);
        return;
    }
    if (g->m_refusing)
        return;
    if (g->m_depth == 2) {
        g->passTo(g->position(), g->m_out);  // text between stanzas
        g->m_stanzaStart = g->position();
        g->m_stanzaName = name;
        g->m_counts.clear();
    } else if (++g->m_counts.back() > g->m_limits.children) {
        return g->refuse("too many children");
    }
    if (g->m_depth - 1 > g->m_limits.depth)
        return g->refuse("nested too deep");
    std::size_t attributes = 0;
    while (attrs[attributes * 2])
        ++attributes;
    if (attributes > g->m_limits.attributes)
        return g->refuse("too many attributes");
    if (g->m_lastEventEnd - g->m_stanzaStart > g->m_limits.bytes)
        return g->refuse("too large");
    g->m_counts.push_back(0);
}

void StanzaGate::onEnd(void* self, const char*)
{
    auto* g = static_cast<StanzaGate*>(self);
    ++g->m_events;
    if (g->m_priming) {
        --g->m_depth;
        return;
    }
    g->m_lastEventEnd = g->eventEnd();
    if (g->m_depth == 2) {
        if (!g->m_refusing && g->m_lastEventEnd - g->m_stanzaStart > g->m_limits.bytes) {
            g->m_refusing = true;
            g->m_refusal = "too large";
        }
        if (g->m_refusing)
            g->endDrop(g->m_lastEventEnd);  // refused on its last piece: nothing is left to scan
        else
            g->passTo(g->m_lastEventEnd, g->m_out);
        g->m_counts.clear();
    } else if (g->m_depth == 1) {
        g->passTo(g->m_lastEventEnd, g->m_out);
    } else if (!g->m_refusing && !g->m_counts.empty()) {
        g->m_counts.pop_back();
    }
    --g->m_depth;
}

void StanzaGate::onText(void* self, const char* text, int length)
{
    auto* g = static_cast<StanzaGate*>(self);
    ++g->m_events;
    if (g->m_priming)
        return;
    g->m_lastEventEnd = g->eventEnd();
    if (g->m_depth < 2 || g->m_refusing || g->m_counts.empty())
        return;
    if (g->m_lastEventEnd - g->m_stanzaStart > g->m_limits.bytes)
        return g->refuse("too large");
    // Plain characters (no reference, no line end) split where a piece ended.
    const bool plain = XML_GetCurrentByteCount(g->m_parser) == length &&
                       std::memchr(text, '\n', static_cast<std::size_t>(length)) == nullptr;
    const bool continued = plain && g->m_textRanToPieceEnd && g->position() == g->m_textEnd;
    g->m_textEnd = g->m_lastEventEnd;
    g->m_textRanToPieceEnd = plain && g->m_lastEventEnd == g->m_pieceEnd;
    if (!continued && ++g->m_counts.back() > g->m_limits.children)
        g->refuse("too many text pieces");
}

}  // namespace chatcore
