/*
 * Follows an engine event from BroadcastMsg, on whichever thread calls it, through the signals of
 * IMEventHandler to slots on the GUI thread. The category and kind of the event choose the signal;
 * each receiver gives back one reference with Release, and the last one deletes the event.
 * CountingEvent counts objects made and deleted, Receiver counts deliveries, and the tests compare
 * the two. Queued slots run only while the GUI loop is pumped, so a test can look at the state
 * before delivery and then after it.
 */
#include "ui/shell/logic/IMEventHandler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "../ShellTestApp.h"
#include "engine/CMsgBase.h"
#include "engine/CSLMWork.h"

namespace {

::testing::Environment* const app =
    ::testing::AddGlobalTestEnvironment(new shelltest::AppEnvironment<QCoreApplication>);

// An event that counts its deletions and the thread it died on.
class CountingEvent : public CMsgBase {
public:
    CountingEvent(int c, int k)
    {
        category = c;
        kind = k;
        made++;
    }
    ~CountingEvent() override
    {
        deleted++;
        lastDeleteThread = QThread::currentThread();
    }
    // Atomic because producer threads make events, and delete the unrouted ones, while the GUI
    // thread reads the counts.
    static std::atomic<int> made;
    static std::atomic<int> deleted;
    static std::atomic<QThread*> lastDeleteThread;
};
std::atomic<int> CountingEvent::made{0};
std::atomic<int> CountingEvent::deleted{0};
std::atomic<QThread*> CountingEvent::lastDeleteThread{nullptr};

// A window's slot: reads the event, releases it once, on the GUI thread.
class Receiver : public QObject {
    Q_OBJECT
public:
    // Plain integers are enough: the receivers live on the GUI thread and are connected queued, so
    // take runs there. offThread would show if it did not.
    int received = 0;
    int offThread = 0;
    QList<QPair<int, int>> kinds;

public slots:
    void take(CMsgBase* event)
    {
        ++received;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offThread;
        // Category and kind are read before Release, which may delete the event.
        kinds.append({event->category, event->kind});
        event->Release();
    }
};

struct Routed {
    int category;
    int kind;
    const char* name;
    void (IMEventHandler::*signal)(EventHold);
};

// The gaps in the numbering matter: pairs such as {0, 1}, {1, 5} and {2, 2} have no signal, and
// the test of unrouted kinds relies on that.
const Routed kRouted[] = {
    {0, 0, "loginIM", &IMEventHandler::loginIM},
    {0, 2, "checkMobile", &IMEventHandler::checkMobile},
    {0, 3, "applyDynamicAccess", &IMEventHandler::applyDynamicAccess},
    {0, 4, "signup", &IMEventHandler::signup},
    {0, 5, "loginCMS", &IMEventHandler::loginCMS},
    {0, 6, "resetPswd", &IMEventHandler::resetPswd},
    {0, 8, "remoteLogin", &IMEventHandler::remoteLogin},
    {0, 9, "netErr", &IMEventHandler::netErr},
    {0, 10, "multiDeviceUpdatePswd", &IMEventHandler::multiDeviceUpdatePswd},
    {1, 0, "recvSingleChat", &IMEventHandler::recvSingleChat},
    {1, 1, "recvRoomChat", &IMEventHandler::recvRoomChat},
    {1, 2, "recvSingleChatBack", &IMEventHandler::recvSingleChatBack},
    {1, 3, "recvRoomChatBack", &IMEventHandler::recvRoomChatBack},
    {1, 4, "sendTimeOut", &IMEventHandler::sendTimeOut},
    {1, 6, "someoneSetRoomName", &IMEventHandler::someoneSetRoomName},
    {1, 7, "someoneLeaveRoom", &IMEventHandler::someoneLeaveRoom},
    {1, 8, "someoneEnterRoom", &IMEventHandler::someoneEnterRoom},
    {1, 10, "updateRoomJID", &IMEventHandler::updateRoomJID},
    {1, 11, "fileTransfering", &IMEventHandler::fileTransfering},
    {1, 13, "recvPeerRead", &IMEventHandler::recvPeerRead},
    {2, 0, "subscribe", &IMEventHandler::subscribe},
    {2, 1, "subscribed", &IMEventHandler::subscribed},
    {2, 5, "rosterUpdateAvatar", &IMEventHandler::rosterUpdateAvatar},
    {2, 6, "rosterUpdateSignature", &IMEventHandler::rosterUpdateSignature},
    {2, 7, "rosterModify", &IMEventHandler::rosterModify},
    {3, 1, "orgChanged", &IMEventHandler::orgChanged},
    {4, 0, "gotSelfInfo", &IMEventHandler::gotSelfInfo},
    {5, 0, "GetWeatherWeekInfo", &IMEventHandler::GetWeatherWeekInfo},
    {5, 1, "GetRealWeatherInfo", &IMEventHandler::GetRealWeatherInfo},
};

// Queued even for a receiver on the emitting thread, so take waits for the event loop and never
// runs inside BroadcastMsg.
void connectAll(IMEventHandler& bridge, Receiver& receiver)
{
    for (const Routed& r : kRouted)
        QObject::connect(&bridge, r.signal, &receiver, &Receiver::take, Qt::QueuedConnection);
}

// Runs the GUI loop until `done` holds, at most 10 s.
template <typename Done>
bool pumpUntil(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met in the last round before the limit still
    // counts.
    return done();
}

class IMEventHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counters are static and outlive a test, so each test starts them from zero.
        CountingEvent::made = 0;
        CountingEvent::deleted = 0;
    }
    // Declared before the bridge, which is given its address, so the engine is built first and
    // destroyed last.
    CSLMWork engine;
    IMEventHandler bridge{&engine};
};

TEST_F(IMEventHandlerTest, EachRoutedKindReachesItsSignalAndIsFreedByTheSlot)
{
    Receiver receiver;
    connectAll(bridge, receiver);
    for (const Routed& r : kRouted) {
        SCOPED_TRACE(r.name);
        // This event has two receivers: this one, tied to a single signal, proves that the pair
        // reached the right one, while the shared receiver's total at the end would exceed the
        // table's size if an event came out of two signals.
        Receiver only;
        QObject::connect(&bridge, r.signal, &only, &Receiver::take, Qt::QueuedConnection);
        int before = CountingEvent::deleted;
        engine.BroadcastMsg(new CountingEvent(r.category, r.kind));
        EXPECT_EQ(CountingEvent::deleted, before) << "freed before its receivers ran";
        // Two slots release the event, yet the count must rise by just one.
        ASSERT_TRUE(pumpUntil([&] { return only.received == 1 && CountingEvent::deleted == before + 1; }));
        EXPECT_EQ(only.kinds.value(0), qMakePair(r.category, r.kind));
    }
    EXPECT_EQ(receiver.received, int(std::size(kRouted)));
    EXPECT_EQ(CountingEvent::made.load(), CountingEvent::deleted.load());
}

TEST_F(IMEventHandlerTest, KindsOutsideTheTableAreFreedAtOnceOnTheProducingThread)
{
    Receiver receiver;
    connectAll(bridge, receiver);
    // {6, 0} and {-1, 0} lie outside the categories of the table; the others, such as {1, 12}, are
    // kinds missing from a known category.
    const QPair<int, int> unrouted[] = {{6, 0}, {0, 1}, {0, 7}, {1, 5}, {1, 12}, {2, 2}, {3, 0}, {5, 2}, {-1, 0}};
    for (const auto& pair : unrouted) {
        // The GUI loop does not run between the broadcast and the check of the deleting thread, so
        // the deletion must have happened within BroadcastMsg itself.
        std::thread producer([&] { engine.BroadcastMsg(new CountingEvent(pair.first, pair.second)); });
        producer.join();
        EXPECT_NE(CountingEvent::lastDeleteThread.load(), QCoreApplication::instance()->thread());
    }
    EXPECT_EQ(CountingEvent::deleted.load(), int(std::size(unrouted)));
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.received, 0);
}

TEST_F(IMEventHandlerTest, ARoutedKindWithoutReceiverIsFreedAtOnce)
{
    // This pair is rosterUpdateAvatar, but nothing is connected, so the event must be gone before
    // BroadcastMsg returns.
    engine.BroadcastMsg(new CountingEvent(2, 5));
    EXPECT_EQ(CountingEvent::deleted.load(), 1);
}

TEST_F(IMEventHandlerTest, TwoReceiversEachGetAReferenceAndTheLastReleaseFrees)
{
    Receiver mainTree;
    Receiver inviteTree;
    for (Receiver* r : {&mainTree, &inviteTree})
        QObject::connect(&bridge, &IMEventHandler::rosterUpdateAvatar, r, &Receiver::take, Qt::QueuedConnection);
    engine.BroadcastMsg(new CountingEvent(2, 5));
    ASSERT_TRUE(pumpUntil([&] { return mainTree.received == 1 && inviteTree.received == 1; }));
    EXPECT_EQ(CountingEvent::deleted.load(), 1);
}

TEST_F(IMEventHandlerTest, AnEventFromTheGuiThreadStillArrivesQueued)
{
    Receiver receiver;
    connectAll(bridge, receiver);
    engine.BroadcastMsg(new CountingEvent(0, 8));
    // The loop has not been pumped yet; a count above 0 would mean that the slot ran within the
    // broadcast.
    EXPECT_EQ(receiver.received, 0);
    ASSERT_TRUE(pumpUntil([&] { return receiver.received == 1; }));
    EXPECT_EQ(CountingEvent::deleted.load(), 1);
}

TEST_F(IMEventHandlerTest, EventsFromSeveralProducerThreadsAreFreedExactlyOnce)
{
    Receiver receiver;
    connectAll(bridge, receiver);
    Receiver secondTree;  // the roster kinds reach two receivers
    QObject::connect(&bridge, &IMEventHandler::subscribe, &secondTree, &Receiver::take, Qt::QueuedConnection);
    QObject::connect(&bridge, &IMEventHandler::rosterUpdateSignature, &secondTree, &Receiver::take,
                     Qt::QueuedConnection);

    // {1, 5} and {7, 7} have no signal, and {2, 0} and {2, 6} also reach secondTree. Each thread
    // starts one entry further on, so different kinds are broadcast at the same time.
    const QPair<int, int> mix[] = {{1, 0}, {2, 0}, {2, 6}, {1, 5}, {5, 1}, {7, 7}, {0, 9}, {1, 13}};
    constexpr int kThreads = 4;
    constexpr int kPerThread = 250;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const auto& pair = mix[(i + t) % std::size(mix)];
                engine.BroadcastMsg(new CountingEvent(pair.first, pair.second));
            }
        });
    }
    for (std::thread& producer : producers)
        producer.join();

    const int total = kThreads * kPerThread;
    // Works out the expected deliveries by walking the same indices as the producers. Of the 1000
    // events, 126 are {1, 5} and 124 are {7, 7}, which leaves 750 routed; {2, 0} and {2, 6} come
    // 126 times each, so toBoth is 252.
    int routed = 0;
    int toBoth = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            const auto& pair = mix[(i + t) % std::size(mix)];
            // This shortcut holds only for the pairs in mix: the category test drops {7, 7}, and
            // {1, 5} is named. A new unrouted pair in mix needs its own condition here.
            bool isRouted = pair.first <= 5 && pair != qMakePair(1, 5);
            routed += isRouted;
            toBoth += pair == qMakePair(2, 0) || pair == qMakePair(2, 6);
        }
    }
    ASSERT_TRUE(pumpUntil([&] { return CountingEvent::deleted.load() == total; }));
    // One more pass lets any surplus queued call run, so that the exact counts below would catch
    // it.
    QCoreApplication::processEvents();
    EXPECT_EQ(CountingEvent::made.load(), total);
    EXPECT_EQ(CountingEvent::deleted.load(), total);
    EXPECT_EQ(receiver.offThread + secondTree.offThread, 0);
    EXPECT_EQ(receiver.received, routed);
    EXPECT_EQ(secondTree.received, toBoth);
}

// What no receiver got is freed by its queued call: the window it was queued
// for went first, or the queue was cleared as the program ends.
TEST_F(IMEventHandlerTest, AnEventNoReceiverGotIsFreedWithItsQueuedCall)
{
    struct Case {
        const char* name;
        // Takes the pointer by reference so that a case can set it to null; the checks below use
        // that to tell which case ran.
        std::function<void(Receiver*&)> drop;
    } cases[] = {
        {"receiver deleted",
         [](Receiver*& r) {
             // Destroying a QObject also discards the calls still queued for it, and with them the
             // references they hold.
             delete r;
             r = nullptr;
         }},
        {"queue cleared", [](Receiver*&) { QCoreApplication::removePostedEvents(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, not for each case, so the counts are reset here.
        CountingEvent::made = 0;
        CountingEvent::deleted = 0;
        auto* receiver = new Receiver;
        auto* other = new Receiver;
        QObject::connect(&bridge, &IMEventHandler::GetRealWeatherInfo, receiver, &Receiver::take, Qt::QueuedConnection);
        QObject::connect(&bridge, &IMEventHandler::GetWeatherWeekInfo, other, &Receiver::take, Qt::QueuedConnection);
        std::thread producer([&] {
            engine.BroadcastMsg(new CountingEvent(5, 1));
            engine.BroadcastMsg(new CountingEvent(5, 0));
        });
        // After the join both events are queued and neither has been delivered, so the counts that
        // follow are due to drop alone.
        producer.join();
        EXPECT_EQ(CountingEvent::deleted.load(), 0);
        c.drop(receiver);
        if (receiver) {
            // Clearing the queue discards the calls of both receivers, so both events are freed
            // though no slot ran.
            EXPECT_EQ(CountingEvent::deleted.load(), 2);
            EXPECT_EQ(receiver->received + other->received, 0);
        } else {
            // The other receiver's event still arrives and is freed by its slot.
            EXPECT_EQ(CountingEvent::deleted.load(), 1);
            ASSERT_TRUE(pumpUntil([&] { return other->received == 1; }));
            EXPECT_EQ(CountingEvent::deleted.load(), 2);
        }
        delete receiver;
        delete other;
    }
}

// A slot connected directly (the producing thread's own receiver) releases its
// reference as a queued one does; the event goes once both are done.
TEST_F(IMEventHandlerTest, ADirectReceiverHoldsItsOwnReference)
{
    CMsgBase* kept = nullptr;
    // Connected directly, the lambda runs inside BroadcastMsg, so kept is set when that returns.
    // It keeps its reference on purpose, to show that the event outlives the broadcast.
    QObject::connect(
        &bridge, &IMEventHandler::gotSelfInfo, &bridge, [&](CMsgBase* event) { kept = event; }, Qt::DirectConnection);
    engine.BroadcastMsg(new CountingEvent(4, 0));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(CountingEvent::deleted.load(), 0);
    // The references used for the broadcast are already given back; the one left is the slot's, so
    // the Release below deletes the event at once and kept must not be used after it.
    EXPECT_EQ(kept->RefCount(), 1);
    kept->Release();
    EXPECT_EQ(CountingEvent::deleted.load(), 1);
}

}  // namespace

#include "IMEventHandlerTest.moc"
