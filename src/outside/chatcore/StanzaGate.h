#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct XML_ParserStruct;

namespace chatcore {

// Bounds each stanza of a received XMPP stream while it is still bytes.
// libstrophe builds a whole tree of every stanza (appending each child at the
// end of a list it walks) and renders it to text recursively before any
// handler of ours sees it, so a stanza has to be refused before libstrophe
// parses it. The gate follows the stream with a parser of its own, holds the
// bytes of the stanza being read, and hands them on only once the stanza has
// closed within every bound. Once a stanza goes past a bound its parser is
// left (it would keep a frame for every open element) and a plain scan finds
// the stanza's end tag, throwing the bytes away on the way; a fresh parser
// takes the stream up after it.
//
// The stream's own tags and the text between stanzas pass unchanged. XML the
// gate cannot parse is handed on as it is from there on: the consumer reaches
// the same error itself, after the stanzas before it. libstrophe only answers
// that error with a stream error and keeps the connection, so the hook tells
// the connection thread, which ends it (SetUnparsableStreamListener).
class StanzaGate {
public:
    struct Limits {
        int depth;               // the stanza element is depth 1
        std::size_t attributes;  // per element
        std::size_t children;    // child elements and text pieces per element (each a node of the consumer's tree)
        std::size_t bytes;       // the stanza's whole text
    };
    // StanzaLimits, and a whole stanza of at most kMaxStanzaBytes.
    static Limits DefaultLimits();
    static constexpr std::size_t kMaxStanzaBytes = 8u * 1024 * 1024;

    struct Drop {
        std::string name;  // the stanza element's name
        const char* why;
    };

    explicit StanzaGate(const Limits& limits = DefaultLimits());
    ~StanzaGate();
    StanzaGate(const StanzaGate&) = delete;
    StanzaGate& operator=(const StanzaGate&) = delete;

    // Reads the next received bytes; appends to `out` what may go on.
    void Feed(const char* data, std::size_t length, std::string& out);
    // A new stream starts (after a sign-in step restarts it): state forgotten.
    void Reset();
    // Stanzas dropped since the last call.
    std::vector<Drop> TakeDrops();

    // Work done, for tests: parser events and bytes scanned past.
    std::uint64_t Events() const { return m_events; }
    // The most bytes held at once, for tests.
    std::uint64_t MostHeld() const { return m_mostHeld; }

private:
    enum class Scan { Text, Open, Start, Quoted, End, Bang, Comment, CData, Pi, Declaration };

    static void onStart(void* self, const char* name, const char** attrs);
    static void onEnd(void* self, const char* name);
    static void onText(void* self, const char* text, int length);

    void newParser(std::uint64_t at);
    void process(const char* data, std::size_t length, std::uint64_t offset);
    std::size_t scan(const char* data, std::size_t length);
    std::uint64_t position() const;  // stream offset of the current event
    std::uint64_t eventEnd() const;  // stream offset just past it
    void passTo(std::uint64_t offset, std::string* out);
    void refuse(const char* why);
    void endDrop(std::uint64_t end);

    Limits m_limits;
    XML_ParserStruct* m_parser = nullptr;
    std::uint64_t m_base = 0;  // stream offset of the parser's byte 0
    bool m_priming = false;
    std::string m_streamTag;  // the stream's start tag, to start a parser after a skip
    std::string m_held;       // from m_skip on: bytes from m_heldFrom on, not yet passed or thrown away
    std::size_t m_skip = 0;
    std::uint64_t m_heldFrom = 0;
    std::uint64_t m_fed = 0;  // bytes fed since the stream began
    std::uint64_t m_lastEventEnd = 0;
    std::string* m_out = nullptr;
    int m_depth = 0;  // 1 is the stream element, 2 a stanza
    bool m_passThrough = false;
    bool m_refusing = false;
    const char* m_refusal = nullptr;
    std::string m_stanzaName;
    std::uint64_t m_stanzaStart = 0;
    // Per open element of the stanza: child elements and text pieces so far.
    std::vector<std::size_t> m_counts;
    // Text the parser split only because a piece of input ended is one piece.
    std::uint64_t m_pieceEnd = 0;
    std::uint64_t m_textEnd = 0;
    bool m_textRanToPieceEnd = false;
    // The scan through a refused stanza.
    bool m_skipping = false;
    std::uint64_t m_scanDepth = 0;
    Scan m_scan = Scan::Text;
    char m_quote = 0;
    bool m_slash = false;
    int m_match = 0;
    std::string m_bang;
    std::vector<Drop> m_drops;
    std::uint64_t m_events = 0;
    std::uint64_t m_mostHeld = 0;
};

// Drop reports of the gates in front of libstrophe's parsers run on the
// thread that feeds them; the connection thread names its listener here.
using StanzaDropListener = void (*)(void* context, const StanzaGate::Drop& drop);
void SetStanzaDropListener(StanzaDropListener listener, void* context);
// libstrophe's parser fed on this thread has met XML it cannot parse: nothing
// after it can be read from that stream. Told on every later feed as well.
using UnparsableStreamListener = void (*)(void* context);
void SetUnparsableStreamListener(UnparsableStreamListener listener, void* context);
// Whether a gate has been put in front of a libstrophe parser in this process.
bool StanzaGateInstalled();

// What the gates in front of libstrophe's parsers have done in this process
// so far, for tests that count work instead of timing it: bytes received,
// bytes handed on to libstrophe, the gates' own parser events, and the most
// bytes one gate has held at once.
struct StanzaGateWork {
    std::uint64_t received = 0;
    std::uint64_t passed = 0;
    std::uint64_t events = 0;
    std::uint64_t mostHeld = 0;
};
StanzaGateWork StanzaGateTotals();

}  // namespace chatcore
