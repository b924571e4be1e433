#pragma once

#include <QMetaType>
#include <QObject>
#include <QPointer>

#include <utility>

#include "engine/CIMEventListener.h"
#include "engine/CMsgBase.h"

class CSLMWork;

// One reference to an engine event, carried by each queued call of the
// bridge's signals. A receiving slot takes it as a CMsgBase* that holds a
// reference of its own, which the slot releases; the holder gives its
// reference back when the call is done, or when Qt drops the call unrun
// (its receiver deleted first, or the queue cleared at exit), so an event
// nobody received is freed all the same.
class EventHold {
public:
    EventHold() = default;
    // Takes over one reference the caller holds.
    explicit EventHold(CMsgBase* adopted) : event(adopted) {}
    EventHold(const EventHold& other) : event(other.event)
    {
        if (event)
            event->AddRef();
    }
    EventHold& operator=(const EventHold& other)
    {
        EventHold copy(other);
        std::swap(event, copy.event);
        return *this;
    }
    ~EventHold()
    {
        if (event)
            event->Release();
    }

    // What a slot taking CMsgBase* receives: a new reference for it to release.
    operator CMsgBase*() const
    {
        if (event)
            event->AddRef();
        return event;
    }

private:
    CMsgBase* event = nullptr;
};

// The one engine listener of the windows: turns each engine event into a Qt
// signal carrying the event. Receivers connect with Qt::QueuedConnection, so
// their slots run on the GUI thread, and each receiver releases the event
// once. Each queued call holds a reference of its own (EventHold), so every
// receiver gets one, and an event that no receiver gets is released by the
// bridge: at once when nobody is connected, or when its queued call goes.
class IMEventHandler : public QObject, public CIMEventListener {
    Q_OBJECT
public:
    // Registers with the process's engine.
    IMEventHandler();
    // Registers with `engine` (tests use an engine of their own).
    explicit IMEventHandler(CSLMWork* engine);
    ~IMEventHandler() override;

    // Runs on the producing thread, inside the engine's broadcast.
    void OnMsg(CMsgBase* event) override;

signals:
    void checkMobile(EventHold event);
    void applyDynamicAccess(EventHold event);
    void signup(EventHold event);
    void loginCMS(EventHold event);
    void loginIM(EventHold event);
    void resetPswd(EventHold event);
    void remoteLogin(EventHold event);
    void multiDeviceUpdatePswd(EventHold event);
    void netErr(EventHold event);
    void recvSingleChat(EventHold event);
    void recvRoomChat(EventHold event);
    // The server's receipt for an own one-to-one or room message.
    void recvSingleChatBack(EventHold event);
    void recvRoomChatBack(EventHold event);
    // An own message failed: timed out, bounced or refused.
    void sendTimeOut(EventHold event);
    // A peer read the conversation: its own messages to him are delivered.
    void recvPeerRead(EventHold event);
    void someoneSetRoomName(EventHold event);
    void someoneEnterRoom(EventHold event);
    void someoneLeaveRoom(EventHold event);
    void roomMembers(EventHold event);
    // Someone whose lines went under his number is named.
    void personNamed(EventHold event);
    // A received picture's or voice clip's file came, or will not.
    void msgFile(EventHold event);
    // A picture the user opened: its file's path, empty when it could not be had.
    void viewBigPict(EventHold event);
    void fileTransfering(EventHold event);
    void updateRoomJID(EventHold event);
    void subscribe(EventHold event);
    void subscribed(EventHold event);
    void rosterUpdateAvatar(EventHold event);
    void rosterUpdateSignature(EventHold event);
    void rosterModify(EventHold event);
    void gotSelfInfo(EventHold event);
    void orgChanged(EventHold event);
    void GetRealWeatherInfo(EventHold event);
    void GetWeatherWeekInfo(EventHold event);
};

Q_DECLARE_METATYPE(CMsgBase*)
Q_DECLARE_METATYPE(EventHold)

// A receiver's hold on the bridge, a member of the receiver: its connections
// to the bridge end in the receiver's own destructor, before its QObject part
// goes. Qt 5.15's ~QObject, ending them itself, never frees the slot object of
// a connection whose queued call an engine thread is making at that moment,
// as when a window is closed while its messages arrive; ended before, by
// QObject::disconnect, they go whole.
class BridgeReceiver {
public:
    explicit BridgeReceiver(QObject* receiver) : receiver(receiver) {}
    ~BridgeReceiver();
    BridgeReceiver(const BridgeReceiver&) = delete;
    BridgeReceiver& operator=(const BridgeReceiver&) = delete;

    // `bridge`, which the receiver connects to next (null for none).
    IMEventHandler* listenTo(IMEventHandler* bridge);

private:
    QObject* receiver;
    QPointer<IMEventHandler> heard;
};
