/*
 * Checks how the engine hands events to its listeners and when those events are freed.
 * BroadcastMsg takes over a heap-allocated event and gives one reference to each registration; the
 * event is destroyed when the last of them is released, or by the broadcast itself if nobody
 * listens. CountedEvent makes that moment visible through the shared counter freed, which the
 * fixture resets before each of its tests. Separate tests pin the category and kind numbers by
 * which a receiver tells events apart.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"

namespace {

// Atomic because events may be destroyed on whichever thread releases them last.
std::atomic<int> freed{0};

// An event that counts its own destruction.
class CountedEvent : public CMsgSingleChat {
public:
    ~CountedEvent() override { ++freed; }
};

// Keeps what it receives; releases now or later, as the test asks.
class Listener : public CIMEventListener {
public:
    explicit Listener(bool releaseAtOnce = false) : releaseAtOnce(releaseAtOnce) {}
    // Copies category and kind before releasing, since Release may destroy the event. With
    // releaseAtOnce the pointers in received can therefore be stale afterwards and serve for
    // counting only.
    void OnMsg(CMsgBase* msg) override
    {
        received.push_back(msg);
        categories.push_back(msg->category);
        kinds.push_back(msg->kind);
        if (releaseAtOnce)
            msg->Release();
    }
    void ReleaseAll()
    {
        for (CMsgBase* msg : received)
            msg->Release();
        // Cleared so that a second call cannot release the same references again.
        received.clear();
    }

    bool releaseAtOnce;
    std::vector<CMsgBase*> received;
    std::vector<int> categories;
    std::vector<int> kinds;
};

class EngineEvents : public ::testing::Test {
protected:
    void SetUp() override { freed = 0; }
    CSLMWork engine;
};

// The event lives on the stack and is never broadcast, so its count stays 0 and it must not be
// released: it goes with the scope.
template <typename Event>
void expectPair(int category, int kind)
{
    Event event;
    EXPECT_EQ(event.category, category) << typeid(Event).name();
    EXPECT_EQ(event.kind, kind) << typeid(Event).name();
    EXPECT_EQ(event.RefCount(), 0);
}

}  // namespace

TEST(EngineEventClasses, FreshBaseIsUnset)
{
    class Plain : public CMsgBase {};
    Plain plain;
    EXPECT_EQ(plain.category, -1);
    EXPECT_EQ(plain.kind, -1);
    EXPECT_EQ(plain.RefCount(), 0);
}

TEST(EngineEventClasses, EachClassCarriesItsPair)
{
    // The numbers are written out by hand and have gaps, for instance nothing at (1, 5), so a
    // class that is renumbered by mistake fails here.
    expectPair<CMsgConnectImResult>(0, 0);
    expectPair<CMsgCheckMobile>(0, 2);
    expectPair<CMsgApplyDynamicAccess>(0, 3);
    expectPair<CMsgSignup>(0, 4);
    expectPair<CMsgLogin>(0, 5);
    expectPair<CMsgResetPswd>(0, 6);
    expectPair<CMsgRecvImEndStream>(0, 7);
    expectPair<CMsgRemoteLogin>(0, 8);
    expectPair<CMsgNetErr>(0, 9);
    expectPair<CMsgMultiDeviceUpdatePswd>(0, 10);
    expectPair<CMsgSingleChat>(1, 0);
    expectPair<CMsgRoomChat>(1, 1);
    expectPair<CMsgImRecvSingleChatBack>(1, 2);
    expectPair<CMsgImRecvRoomChatBack>(1, 3);
    expectPair<CMsgSendTimeOut>(1, 4);
    expectPair<CMsgSomeoneSetRoomName>(1, 6);
    expectPair<CMsgSomeoneLeaveRoom>(1, 7);
    expectPair<CMsgSomeoneEnterRoom>(1, 8);
    expectPair<CMsgRoomErr>(1, 9);
    expectPair<CMsgUpdateRoomJid>(1, 10);
    expectPair<CMsgFtInfo>(1, 11);
    expectPair<CMsgRecvPeerRead>(1, 13);
    expectPair<CMsgViewBigPict>(1, 15);
    expectPair<CMsgSubscribe>(2, 0);
    expectPair<CMsgSubscribed>(2, 1);
    expectPair<CMsgUnsubscribed>(2, 2);
    expectPair<CMsgRosterUpdateAvatar>(2, 5);
    expectPair<CMsgRosterUpdateSignature>(2, 6);
    expectPair<CMsgRosterAddDelModify>(2, 7);
    expectPair<CMsgOrgInvited>(3, 0);
    expectPair<CMsgOrgChange>(3, 1);
    expectPair<CMsgGotSelfInfo>(4, 0);
    expectPair<CMsgWeatherWeek>(5, 0);
    expectPair<CMsgWeatherSk>(5, 1);
    expectPair<CMsgWeatherGs>(5, 2);
}

TEST_F(EngineEvents, OneListenerGetsTheEventAndOneReleaseFreesIt)
{
    Listener listener;
    engine.AddEventListener(&listener);

    // Allocated with new because the last Release frees it; the test never deletes it.
    auto* event = new CountedEvent;
    event->msg.msgdata = "hello";
    engine.BroadcastMsg(event);

    ASSERT_EQ(listener.received.size(), 1u);
    EXPECT_EQ(listener.categories[0], 1);
    EXPECT_EQ(listener.kinds[0], 0);
    // One reference after the broadcast has returned: the listener's own. Anything the engine held
    // meanwhile has been given back.
    EXPECT_EQ(listener.received[0]->RefCount(), 1);
    EXPECT_EQ(static_cast<CMsgSingleChat*>(listener.received[0])->msg.msgdata, "hello");
    EXPECT_EQ(freed, 0);

    // Released on another thread, as the windows do.
    std::thread([&] { listener.ReleaseAll(); }).join();
    EXPECT_EQ(freed, 1);
}

TEST_F(EngineEvents, ListenerAddedTwiceHoldsTwoReferences)
{
    Listener listener;
    engine.AddEventListener(&listener);
    engine.AddEventListener(&listener);

    engine.BroadcastMsg(new CountedEvent);
    ASSERT_EQ(listener.received.size(), 2u);
    // Both deliveries are the same object, not a copy, so the first release brings the count from
    // 2 to 1 and the second frees it.
    EXPECT_EQ(listener.received[0], listener.received[1]);
    listener.received[0]->Release();
    EXPECT_EQ(freed, 0);
    listener.received[1]->Release();
    EXPECT_EQ(freed, 1);
}

TEST_F(EngineEvents, EarlyReleaseDoesNotFreeBeforeLaterListeners)
{
    // Releases inside OnMsg, before the second listener has been called. If the count covered only
    // the listeners reached so far, it would drop to 0 here and the second would get a destroyed
    // event.
    Listener early(true);
    Listener late;
    engine.AddEventListener(&early);
    engine.AddEventListener(&late);

    engine.BroadcastMsg(new CountedEvent);
    ASSERT_EQ(late.received.size(), 1u);
    EXPECT_EQ(late.kinds[0], 0);
    EXPECT_EQ(freed, 0);
    late.ReleaseAll();
    EXPECT_EQ(freed, 1);
}

TEST_F(EngineEvents, EventWithoutListenerIsFreed)
{
    // No listener will release this one, so the broadcast has to free it before returning. The
    // same holds below once the only listener has been removed.
    engine.BroadcastMsg(new CountedEvent);
    EXPECT_EQ(freed, 1);

    Listener listener;
    engine.AddEventListener(&listener);
    engine.RemoveEventListener(&listener);
    engine.BroadcastMsg(new CountedEvent);
    EXPECT_TRUE(listener.received.empty());
    EXPECT_EQ(freed, 2);
}

TEST_F(EngineEvents, RemoveTakesOnlyTheFirstRegistration)
{
    Listener listener;
    Listener stranger;
    engine.AddEventListener(&listener);
    engine.AddEventListener(&listener);
    engine.RemoveEventListener(&stranger);  // not registered: nothing changes
    // Takes away one of the two registrations, so the event arrives once and needs a single
    // release.
    engine.RemoveEventListener(&listener);

    engine.BroadcastMsg(new CountedEvent);
    EXPECT_EQ(listener.received.size(), 1u);
    listener.ReleaseAll();
    EXPECT_EQ(freed, 1);
}

TEST_F(EngineEvents, BroadcastsFromManyThreadsFreeEveryEventOnce)
{
    // Releases at once, so events are destroyed on the producer threads while others are being
    // sent. The listener's vectors have no lock of their own: the test relies on the engine
    // calling OnMsg for one broadcast at a time.
    Listener listener(true);
    engine.AddEventListener(&listener);
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                engine.BroadcastMsg(new CountedEvent);
        });
    }
    for (auto& producer : producers)
        producer.join();
    // 4 threads with 500 events each make 2000. A lost reference would leave freed below that
    // number, and a double free would push it above.
    EXPECT_EQ(listener.received.size(), 2000u);
    EXPECT_EQ(freed, 2000);
}
