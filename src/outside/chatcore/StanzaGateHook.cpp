// Puts a StanzaGate in front of every parser libstrophe makes.
//
// libstrophe decrypts and reads the socket itself and has no hook between
// its read and its parser; the one place every received byte passes is its
// call into expat, a shared library. These definitions of expat's entry
// points take precedence over expat's own for the whole process (the program
// exports them because libstrophe imports them): a parser libstrophe creates
// gets a gate, and its XML_Parse sees only what the gate hands on. Every
// other parser (ours in modhub, any other library's) goes straight to expat.

#include <dlfcn.h>
#include <expat.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "chatcore/ChatNotices.h"
#include "chatcore/StanzaGate.h"

namespace chatcore {
namespace {

struct Expat {
    decltype(&::XML_ParserCreate_MM) create;
    decltype(&::XML_ParserReset) reset;
    decltype(&::XML_ParserFree) free;
    decltype(&::XML_Parse) parse;
};

template <class F>
F next(const char* name)
{
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) {
        std::fprintf(stderr, "lumo chat: expat's %s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

const Expat& expat()
{
    static const Expat functions{
        next<decltype(Expat::create)>("XML_ParserCreate_MM"), next<decltype(Expat::reset)>("XML_ParserReset"),
        next<decltype(Expat::free)>("XML_ParserFree"), next<decltype(Expat::parse)>("XML_Parse")};
    return functions;
}

// Gates by parser. Never destroyed: parsers may be freed during exit.
std::mutex& gatesLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::unordered_map<XML_Parser, std::unique_ptr<StanzaGate>>& gates()
{
    static auto* map = new std::unordered_map<XML_Parser, std::unique_ptr<StanzaGate>>;
    return *map;
}

StanzaGate* gateOf(XML_Parser parser)
{
    std::lock_guard<std::mutex> hold(gatesLock());
    auto it = gates().find(parser);
    return it == gates().end() ? nullptr : it->second.get();
}

std::atomic<bool> g_installed{false};
std::atomic<std::uint64_t> g_received{0};
std::atomic<std::uint64_t> g_passed{0};
std::atomic<std::uint64_t> g_events{0};
std::atomic<std::uint64_t> g_mostHeld{0};

thread_local StanzaDropListener t_listener = nullptr;
thread_local void* t_context = nullptr;
thread_local UnparsableStreamListener t_unparsable = nullptr;
thread_local void* t_unparsableContext = nullptr;

bool calledFromLibstrophe(void* returnAddress)
{
    Dl_info info{};
    return dladdr(returnAddress, &info) && info.dli_fname && std::strstr(info.dli_fname, "libstrophe");
}

}  // namespace

void SetStanzaDropListener(StanzaDropListener listener, void* context)
{
    t_listener = listener;
    t_context = context;
}

void SetUnparsableStreamListener(UnparsableStreamListener listener, void* context)
{
    t_unparsable = listener;
    t_unparsableContext = context;
}

bool StanzaGateInstalled()
{
    return g_installed.load();
}

StanzaGateWork StanzaGateTotals()
{
    StanzaGateWork work;
    work.received = g_received.load();
    work.passed = g_passed.load();
    work.events = g_events.load();
    work.mostHeld = g_mostHeld.load();
    return work;
}

}  // namespace chatcore

using chatcore::StanzaGate;

extern "C" {

XML_Parser XMLCALL XML_ParserCreate_MM(const XML_Char* encoding, const XML_Memory_Handling_Suite* memory,
                                       const XML_Char* separator)
{
    void* caller = __builtin_return_address(0);
    const bool fromLibstrophe = chatcore::calledFromLibstrophe(caller);
    // libstrophe hands its parsers a memory suite that allocates through one
    // context kept in a global: the first context that made a parser, set
    // without a lock and never cleared. With two clients signing in at once
    // a parser can end up allocating through the other client's context, and
    // once that client is gone, through freed memory (seen as a crash on a
    // client's receiving thread). Its parsers get expat's own allocator.
    XML_Parser parser = chatcore::expat().create(encoding, fromLibstrophe ? nullptr : memory, separator);
    if (parser && fromLibstrophe) {
        auto gate = std::make_unique<StanzaGate>();
        std::lock_guard<std::mutex> hold(chatcore::gatesLock());
        chatcore::gates()[parser] = std::move(gate);
        chatcore::g_installed = true;
    }
    return parser;
}

XML_Bool XMLCALL XML_ParserReset(XML_Parser parser, const XML_Char* encoding)
{
    if (StanzaGate* gate = chatcore::gateOf(parser))
        gate->Reset();
    return chatcore::expat().reset(parser, encoding);
}

void XMLCALL XML_ParserFree(XML_Parser parser)
{
    std::unique_ptr<StanzaGate> gate;  // freed outside the lock: it frees a parser of its own
    {
        std::lock_guard<std::mutex> hold(chatcore::gatesLock());
        auto it = chatcore::gates().find(parser);
        if (it != chatcore::gates().end()) {
            gate = std::move(it->second);
            chatcore::gates().erase(it);
        }
    }
    gate.reset();
    chatcore::expat().free(parser);
}

enum XML_Status XMLCALL XML_Parse(XML_Parser parser, const char* data, int length, int isFinal)
{
    StanzaGate* gate = chatcore::gateOf(parser);
    if (!gate || isFinal || length <= 0)
        return chatcore::expat().parse(parser, data, length, isFinal);
    std::string passed;
    const std::uint64_t events = gate->Events();
    gate->Feed(data, static_cast<std::size_t>(length), passed);
    chatcore::g_received += static_cast<std::uint64_t>(length);
    chatcore::g_passed += passed.size();
    chatcore::g_events += gate->Events() - events;
    std::uint64_t most = chatcore::g_mostHeld.load();
    while (gate->MostHeld() > most && !chatcore::g_mostHeld.compare_exchange_weak(most, gate->MostHeld())) {
    }
    for (const StanzaGate::Drop& drop : gate->TakeDrops()) {
        if (chatcore::t_listener)
            chatcore::t_listener(chatcore::t_context, drop);
        else
            chatcore::Notice("<%s> stanza dropped: %s", drop.name.c_str(), drop.why);
    }
    const XML_Status status =
        chatcore::expat().parse(parser, passed.data(), static_cast<int>(passed.size()), XML_FALSE);
    // expat stays in its error from here on; libstrophe would only answer
    // with a stream error and read on, deaf to everything after.
    if (status == XML_STATUS_ERROR && chatcore::t_unparsable)
        chatcore::t_unparsable(chatcore::t_unparsableContext);
    return status;
}

}  // extern "C"
