#pragma once

// The eleven engine threads and the one way to hand one of them work: a
// posted code. Anything the handler needs beyond the code waits for it on
// the topic's own typed queue, pushed before the post.
class ThreadPoster {
public:
    // In the order the engine starts them.
    enum EngineThread {
        RecvPeerReadThread,
        MsgTimeOutThread,
        SyncOrgThread,
        BatInsertThread,
        UidAppearThread,
        PingThread,
        SendMsgThread,
        RecvMsgThread,
        RosterCompareThread,
        WeatherThread,
        LocalNetThread,
        kEngineThreadCount
    };

    virtual ~ThreadPoster() = default;
    // False when the thread has ended (a code posted before the thread
    // starts waits for it).
    virtual bool PostToThread(EngineThread thread, unsigned code) = 0;
};
