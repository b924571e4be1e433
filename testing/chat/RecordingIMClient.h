#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chatcore/IMClient.h"

namespace lumo::testing {

// A chat client that connects nowhere: it records every operation called on
// it and the stanza of every packet sent, frees each packet as a real client
// must, and lets a test deliver events to the registered handler.
class RecordingIMClient : public chatcore::IMClient {
public:
    struct Sent {
        std::string xml;      // the stanza as written; empty for a null packet
        int openHandles = 0;  // element handles the packet did not give back
        int packType = 0;
    };

    RecordingIMClient();
    ~RecordingIMClient() override;
    RecordingIMClient(const RecordingIMClient&) = delete;
    RecordingIMClient& operator=(const RecordingIMClient&) = delete;

    int Init() override;
    void SetServer(const char* host, int port) override;
    void SetHandler(chatcore::IMEventHandler* handler) override;
    int SetAccount(const char* bareJid, const char* token, const char* resource) override;
    void SetMode(bool mode) override;
    void Connect() override;
    void Disconnect() override;
    int Send(chatcore::IMPack* pack) override;
    void SetLoggedIn(bool loggedIn) override;
    std::string GetJid() override;
    std::string NewPacketId() override;
    void EnterRooms(const std::vector<std::string>& rooms) override;

    // Hands an event to the handler as the client's thread would.
    void Inject(chatcore::IMEvent* event);

    void SetJid(const std::string& jid);
    void SetSendResult(int result) { m_sendResult = result; }
    // Operations called, in order, e.g. "SetServer(host,5222)".
    std::vector<std::string> Calls() const;
    std::vector<Sent> SentPackets() const;
    // The rooms EnterRooms named, in order (apart from Calls, which tests
    // compare whole).
    std::vector<std::string> EnteredRooms() const;
    void Clear();

    // While held, Send records its packet and then waits for the release, as
    // a client stuck on a slow socket holds the thread that sends.
    void HoldSends();
    void ReleaseSends();
    // Sends waiting now.
    int HeldSends() const;

    // Live instances, so a test can see the adapter freed its client.
    static int Alive() { return s_alive; }

private:
    void record(const std::string& call);

    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::vector<Sent> m_sent;
    std::vector<std::string> m_entered;
    std::string m_jid = "me@lumo.im/pc";
    chatcore::IMEventHandler* m_handler = nullptr;
    std::atomic<int> m_nextId{0};
    int m_sendResult = 0;
    bool m_holdSends = false;
    int m_heldSends = 0;
    std::condition_variable m_released;
    static std::atomic<int> s_alive;
};

// Makes createIMClient produce RecordingIMClient objects while it lives, and
// remembers the last one made.
class RecordingClientFactory {
public:
    RecordingClientFactory();
    ~RecordingClientFactory();
    RecordingIMClient* last() const { return *m_last; }

private:
    std::shared_ptr<RecordingIMClient*> m_last;
};

// An event that counts how often it is released.
class CountingEvent : public chatcore::IMEvent {
public:
    CountingEvent(int category, int kind, chatcore::IMPayload* payload, std::atomic<int>* releases)
        : IMEvent(category, kind, payload), m_releases(releases)
    {}
    void Release() override
    {
        ++*m_releases;
        IMEvent::Release();
    }

private:
    std::atomic<int>* m_releases;
};

}  // namespace lumo::testing
