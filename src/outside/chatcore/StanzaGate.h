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
// closed within every bound; the bytes of one that goes past a bound are
// thrown away as they arrive, and the stream goes on after its end tag.
//
// The stream's own tags and the text between stanzas pass unchanged. XML the
// gate cannot parse is handed on as it is from there on, so the consumer
// reaches the same error itself and ends the stream as before.
class StanzaGate {
public:
    struct Limits {
        int depth;              // the stanza element is depth 1
        std::size_t attributes; // per element
        std::size_t children;   // child elements per element
        std::size_t fragments;  // text pieces per element (each a node of the consumer's tree)
        std::size_t bytes;      // the stanza's whole text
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

    // Work done, for tests: parser events seen.
    std::uint64_t Events() const { return m_events; }

private:
    static void onStart(void* self, const char* name, const char** attrs);
    static void onEnd(void* self, const char* name);
    static void onText(void* self, const char* text, int length);

    void start();
    std::uint64_t position() const;   // stream offset of the current event
    std::uint64_t eventEnd() const;   // stream offset just past it
    void passTo(std::uint64_t offset, std::string* out);
    void refuse(const char* why);
    void countChild(bool element);

    Limits m_limits;
    XML_ParserStruct* m_parser = nullptr;
    std::string m_held;          // from m_skip on: bytes from m_heldFrom on, not yet passed or thrown away
    std::size_t m_skip = 0;
    std::uint64_t m_heldFrom = 0;
    std::uint64_t m_fed = 0;     // bytes fed since the stream began
    std::string* m_out = nullptr;
    int m_depth = 0;             // 1 is the stream element, 2 a stanza
    bool m_passThrough = false;
    bool m_refusing = false;
    const char* m_refusal = nullptr;
    std::string m_stanzaName;
    std::uint64_t m_stanzaStart = 0;
    // Per open element of the stanza: child elements and text pieces so far.
    std::vector<std::pair<std::size_t, std::size_t>> m_counts;
    bool m_lastWasText = false;
    std::vector<Drop> m_drops;
    std::uint64_t m_events = 0;
};

// Drop reports of the gates in front of libstrophe's parsers run on the
// thread that feeds them; the connection thread names its listener here.
using StanzaDropListener = void (*)(void* context, const StanzaGate::Drop& drop);
void SetStanzaDropListener(StanzaDropListener listener, void* context);
// Whether a gate has been put in front of a libstrophe parser in this process.
bool StanzaGateInstalled();

}  // namespace chatcore
