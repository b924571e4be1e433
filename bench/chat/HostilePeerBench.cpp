// What a hostile server or peer costs the client, and what an idle one costs:
//  - the stanza parser on stanzas of many attributes, many children or deep
//    nesting (CPU time per stanza);
//  - the same shapes pushed through a local Prosody to a signed-in client,
//    until the ordinary notice after each has arrived (process CPU time per
//    stanza: our share and libstrophe's; the server is another process);
//  - an idle signed-in client: its loop's wake-ups per second, counted as the
//    process's voluntary context switches while the benchmark thread sleeps.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "chatcore/XmppIMClient.h"
#include "modhub/XMPPNode.h"
#include "prosody/ProsodyServer.h"

namespace {

using namespace chatcore;
using lumo::testing::ProsodyServer;

// Both addUser in server() and SetAccount in signIn build their credential from this string, so
// one name must give the same text in both places or the sign-in would not match.
std::string tokenOf(const std::string& name)
{
    return "{\"token\" : \"" + name + "\"}";
}

ProsodyServer& server()
{
    // The lambda runs once, at the first call, and later calls return the same server. It is held
    // by a pointer that is not deleted, so no destructor runs at exit.
    static ProsodyServer* s = [] {
        // With SIGPIPE ignored, a write to a closed socket comes back as an error instead of
        // ending the whole process.
        std::signal(SIGPIPE, SIG_IGN);
        auto* p = new ProsodyServer();
        for (const char* name : {"h1", "h2"})
            p->addUser(name, XmppIMClient::SaslPassword(tokenOf(name)));
        // A failed start is only printed; the benchmarks still run and show it as refused pushes
        // or waits that run out.
        if (!p->start())
            std::fprintf(stderr, "prosody: %s\n", p->lastError().c_str());
        return p;
    }();
    return *s;
}

// The shapes, by the benchmark's argument: 0 attributes, 1 children, 2 nesting.
std::string hostileInner(int shape, int count)
{
    std::string xml = "<x xmlns=\"urn:bench\"";
    if (shape == 0) {
        // The names are numbered because XML forbids the same attribute twice in one element: a
        // count of 3 gives a0, a1 and a2.
        for (int i = 0; i < count; ++i)
            xml += " a" + std::to_string(i) + "=\"v\"";
        // The element closes itself here, so this shape must not reach the closing tag added at
        // the end.
        return xml + "/>";
    }
    xml += ">";
    if (shape == 1) {
        for (int i = 0; i < count; ++i)
            xml += "<a/>";
    } else {
        // All the opening tags come before all the closing ones, so each element lies inside the
        // one before: a count of 3 puts the innermost three levels below x. Any shape other than 0
        // or 1 takes this branch.
        for (int i = 0; i < count; ++i)
            xml += "<a>";
        for (int i = 0; i < count; ++i)
            xml += "</a>";
    }
    return xml + "</x>";
}

double processCpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    // User and system time of all the process's threads. The microseconds are added up before the
    // division: 1.7 s of user and 0.5 s of system time give 1 + 1.2 = 2.2.
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

void BM_ParseHostileStanza(benchmark::State& state)
{
    // Built before the loop, so the cost of making a string of up to 100,000 children stays out of
    // the parse time.
    const std::string xml =
        "<message>" + hostileInner(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))) + "</message>";
    for (auto _ : state)
        benchmark::DoNotOptimize(modhub::xmpp::XMPPNode::parse(xml));
}
BENCHMARK(BM_ParseHostileStanza)
    ->Args({0, 30000})
    ->Args({1, 100000})
    ->Args({2, 50000})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

class Events : public IMEventHandler {
public:
    void OnEvent(IMEvent* e) override
    {
        {
            // The counters are read by a waiting thread, so they change only under this lock.
            std::lock_guard<std::mutex> hold(m_lock);
            if (e->category == evt::Presence && e->kind == evt::Roster)
                ++rosters;
            if (e->category == evt::Message && e->kind == evt::OrgChanged)
                ++notices;
        }
        // Every event is released, counted or not, and only after its fields have been read.
        e->Release();
        m_changed.notify_all();
    }
    // The counter must be a member of this same object, since m_lock guards the reading of it. A
    // count already at the target returns at once, so an event that came before the call is not
    // missed; after 120 seconds the result is false.
    bool waitFor(int& counter, int target)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(120), [&] { return counter >= target; });
    }
    int rosters = 0;
    int notices = 0;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

std::unique_ptr<XmppIMClient> signIn(const std::string& name, Events& events)
{
    auto client = std::make_unique<XmppIMClient>();
    client->Init();
    client->SetCaFile(server().caFile());
    // The client gets a bare pointer, so the caller declares its Events first and the client is
    // destroyed before it. The handler is set before Connect so that the first roster event is
    // counted.
    client->SetHandler(&events);
    client->SetServer(server().host().c_str(), server().port());
    client->SetAccount(server().jid(name).c_str(), tokenOf(name).c_str(), "bench");
    client->Connect();
    events.waitFor(events.rosters, 1);
    return client;
}

void BM_ProsodyPushHostileStanza(benchmark::State& state)
{
    Events events;
    auto client = signIn("h1", events);
    const std::string to = server().jid("h1");
    const std::string stanza = "<message from=\"localhost\" to=\"" + to + "\">" +
                               hostileInner(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))) +
                               "</message>";
    // Notices add up over the run, so the target grows by one with each iteration instead of the
    // counter being reset.
    int expected = 0;
    for (auto _ : state) {
        const double cpu = processCpuSeconds();
        // The organisation change is pushed second and serves as the end mark: its event shows
        // that the client has got past the stanza before it. If the stanza is refused, the notice
        // is not pushed.
        if (!server().pushStanza(stanza) || !server().pushOrgChange(to, 1, 2, 0, 0)) {
            state.SkipWithError("push refused");
            break;
        }
        if (!events.waitFor(events.notices, ++expected)) {
            state.SkipWithError("the notice after the stanza never came");
            break;
        }
        // The reported time is CPU time used between the two readings, so waiting for the server
        // does not count, while the benchmark thread's own pushes do.
        state.SetIterationTime(processCpuSeconds() - cpu);
    }
}
BENCHMARK(BM_ProsodyPushHostileStanza)
    ->Args({0, 30000})
    ->Args({1, 25000})
    ->Args({2, 1000})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_IdleSignedInClient(benchmark::State& state)
{
    Events events;
    // Not used again by name, but it must live through the loop, as its connection is what is
    // being measured.
    auto client = signIn("h2", events);
    double switches = 0;
    double seconds = 0;
    for (auto _ : state) {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const auto from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        // The sleeping benchmark thread itself switches once.
        switches += static_cast<double>(after.ru_nvcsw - before.ru_nvcsw - 1);
        // The measured time is used because a sleep may run over. With 21 switches in 2.0 s, 20
        // are counted and the result is 10 a second.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    }
    state.counters["wakeups_per_s"] = switches / seconds;
}
BENCHMARK(BM_IdleSignedInClient)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
