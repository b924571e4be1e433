#include "chatcore/StanzaGate.h"

#include <expat.h>

#include <algorithm>

#include "modhub/XMPPNode.h"

namespace chatcore {

StanzaGate::Limits StanzaGate::DefaultLimits()
{
    using modhub::xmpp::StanzaLimits;
    return Limits{StanzaLimits::kMaxDepth, StanzaLimits::kMaxAttributes, StanzaLimits::kMaxChildren,
                  StanzaLimits::kMaxChildren, kMaxStanzaBytes};
}

StanzaGate::StanzaGate(const Limits& limits) : m_limits(limits)
{
    start();
}

StanzaGate::~StanzaGate()
{
    if (m_parser)
        XML_ParserFree(m_parser);
}

void StanzaGate::start()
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
}

void StanzaGate::Reset()
{
    m_held.clear();
    m_skip = 0;
    m_heldFrom = 0;
    m_fed = 0;
    m_depth = 0;
    m_passThrough = false;
    m_refusing = false;
    m_counts.clear();
    start();
}

std::vector<StanzaGate::Drop> StanzaGate::TakeDrops()
{
    std::vector<Drop> drops;
    drops.swap(m_drops);
    return drops;
}

std::uint64_t StanzaGate::position() const
{
    return static_cast<std::uint64_t>(XML_GetCurrentByteIndex(m_parser));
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

void StanzaGate::refuse(const char* why)
{
    m_refusing = true;
    m_refusal = why;
    m_counts.clear();
    passTo(position(), nullptr);
}

void StanzaGate::Feed(const char* data, std::size_t length, std::string& out)
{
    if (m_passThrough) {
        out.append(data, length);
        return;
    }
    m_held.append(data, length);
    m_fed += length;
    m_out = &out;
    // Expat takes an int's worth at a time.
    bool failed = false;
    while (length > 0 && !failed) {
        const int piece = length > (1u << 30) ? (1 << 30) : static_cast<int>(length);
        failed = XML_Parse(m_parser, data, piece, XML_FALSE) != XML_STATUS_OK;
        data += piece;
        length -= static_cast<std::size_t>(piece);
    }
    m_out = nullptr;
    if (failed) {
        m_passThrough = true;
        out.append(m_held, m_skip, std::string::npos);
        m_held.clear();
        m_skip = 0;
        return;
    }
    // Everything held now belongs to the open stanza: a refused one's bytes
    // go at once, so a stanza that never ends costs no memory either.
    if (m_depth >= 2 && !m_refusing && m_fed - m_stanzaStart > m_limits.bytes)
        refuse("too large");
    if (m_refusing)
        passTo(m_fed, nullptr);
    m_held.erase(0, m_skip);
    m_skip = 0;
}

void StanzaGate::onStart(void* self, const char* name, const char** attrs)
{
    auto* g = static_cast<StanzaGate*>(self);
    ++g->m_events;
    ++g->m_depth;
    if (g->m_depth == 1) {  // the stream's own element
        g->passTo(g->eventEnd(), g->m_out);
        return;
    }
    if (g->m_depth == 2) {
        g->passTo(g->position(), g->m_out);  // text between stanzas
        g->m_stanzaStart = g->position();
        g->m_stanzaName = name;
        g->m_refusing = false;
        g->m_counts.clear();
    } else if (!g->m_refusing) {
        if (++g->m_counts.back().first > g->m_limits.children)
            return g->refuse("too many children");
    }
    if (g->m_refusing)
        return;
    if (g->m_depth - 1 > g->m_limits.depth)
        return g->refuse("nested too deep");
    std::size_t attributes = 0;
    while (attrs[attributes * 2])
        ++attributes;
    if (attributes > g->m_limits.attributes)
        return g->refuse("too many attributes");
    if (g->eventEnd() - g->m_stanzaStart > g->m_limits.bytes)
        return g->refuse("too large");
    g->m_counts.emplace_back(0, 0);
}

void StanzaGate::onEnd(void* self, const char*)
{
    auto* g = static_cast<StanzaGate*>(self);
    ++g->m_events;
    if (g->m_depth == 2) {
        const std::uint64_t end = g->eventEnd();
        if (!g->m_refusing && end - g->m_stanzaStart > g->m_limits.bytes)
            g->refuse("too large");
        if (g->m_refusing) {
            g->passTo(end, nullptr);
            g->m_drops.push_back(Drop{g->m_stanzaName, g->m_refusal});
            g->m_refusing = false;
        } else {
            g->passTo(end, g->m_out);
        }
        g->m_counts.clear();
    } else if (g->m_depth == 1) {
        g->passTo(g->eventEnd(), g->m_out);
    } else if (!g->m_refusing && !g->m_counts.empty()) {
        g->m_counts.pop_back();
    }
    --g->m_depth;
}

void StanzaGate::onText(void* self, const char*, int)
{
    auto* g = static_cast<StanzaGate*>(self);
    ++g->m_events;
    if (g->m_depth < 2 || g->m_refusing || g->m_counts.empty())
        return;
    if (++g->m_counts.back().second > g->m_limits.fragments)
        g->refuse("too many text pieces");
}

}  // namespace chatcore
