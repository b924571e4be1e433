// The stanza reader on ordinary traffic: every received stanza form of the
// golden fixtures, parsed and read into its event, as the connection thread
// does for each stanza. The shape limits must cost nothing measurable here.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "chat/ChatFixtures.h"
#include "chatcore/StanzaReader.h"

namespace {

std::vector<std::string> ordinaryTraffic()
{
    std::vector<std::string> stanzas;
    for (const char* name :
         {"in_auth_revoked.xml",   "in_info_result.xml",        "in_member_entered.xml",  "in_member_left.xml",
          "in_org_change.xml",     "in_org_invite.xml",         "in_pubsub_status.xml",   "in_receipt_room.xml",
          "in_receipt_single.xml", "in_room_entry.xml",         "in_room_members.xml",    "in_room_renamed.xml",
          "in_roster.xml",         "in_roster_push.xml",        "out_emotion_single.xml", "out_file_room.xml",
          "out_file_single.xml",   "out_friendcard_single.xml", "out_orgcard_room.xml",   "out_pict_single.xml",
          "out_text_bulletin.xml", "out_text_room.xml",         "out_text_single.xml",    "out_voice_single.xml"}) {
        std::string xml = lumo::testing::chatFixture(name);
        if (!xml.empty())
            stanzas.push_back(xml);
    }
    return stanzas;
}

void BM_StanzaReaderOrdinaryTraffic(benchmark::State& state)
{
    const std::vector<std::string> stanzas = ordinaryTraffic();
    chatcore::StanzaReader reader("me@lumo.im/pc");
    size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& xml : stanzas) {
            chatcore::IMEvent* event = reader.Read(xml);
            benchmark::DoNotOptimize(event);
            if (event)
                event->Release();
            bytes += xml.size();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stanzas.size()));
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_StanzaReaderOrdinaryTraffic)->MinTime(2.0);

}  // namespace
