#pragma once

#include <QMetaType>
#include <QObject>

#include "engine/CIMEventListener.h"
#include "engine/CMsgBase.h"

class CSLMWork;

// The one engine listener of the windows: turns each engine event into a Qt
// signal carrying the event pointer. Receivers connect with
// Qt::QueuedConnection, so their slots run on the GUI thread, and each
// receiver releases the event once. The bridge gives every connected receiver
// its own reference and releases at once an event that nobody receives.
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
    void checkMobile(CMsgBase* event);
    void applyDynamicAccess(CMsgBase* event);
    void signup(CMsgBase* event);
    void loginCMS(CMsgBase* event);
    void loginIM(CMsgBase* event);
    void resetPswd(CMsgBase* event);
    void remoteLogin(CMsgBase* event);
    void multiDeviceUpdatePswd(CMsgBase* event);
    void netErr(CMsgBase* event);
    void recvSingleChat(CMsgBase* event);
    void recvRoomChat(CMsgBase* event);
    void someoneSetRoomName(CMsgBase* event);
    void someoneEnterRoom(CMsgBase* event);
    void someoneLeaveRoom(CMsgBase* event);
    void fileTransfering(CMsgBase* event);
    void updateRoomJID(CMsgBase* event);
    void subscribe(CMsgBase* event);
    void subscribed(CMsgBase* event);
    void rosterUpdateAvatar(CMsgBase* event);
    void rosterUpdateSignature(CMsgBase* event);
    void rosterModify(CMsgBase* event);
    void gotSelfInfo(CMsgBase* event);
    void orgChanged(CMsgBase* event);
    void GetRealWeatherInfo(CMsgBase* event);
    void GetWeatherWeekInfo(CMsgBase* event);
};

Q_DECLARE_METATYPE(CMsgBase*)
