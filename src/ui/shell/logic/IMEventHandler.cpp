#include "ui/shell/logic/IMEventHandler.h"

#include "engine/CMsgBase.h"
#include "engine/CSLMWork.h"

namespace {

using Signal = void (IMEventHandler::*)(CMsgBase*);

struct Route {
    int category;
    int kind;
    Signal signal;
    const char* signature;  // in the form QObject::receivers expects
};

// (category, kind) -> signal; every other pair reaches no window.
const Route kRoutes[] = {
    {0, 0, &IMEventHandler::loginIM, SIGNAL(loginIM(CMsgBase*))},
    {0, 2, &IMEventHandler::checkMobile, SIGNAL(checkMobile(CMsgBase*))},
    {0, 3, &IMEventHandler::applyDynamicAccess, SIGNAL(applyDynamicAccess(CMsgBase*))},
    {0, 4, &IMEventHandler::signup, SIGNAL(signup(CMsgBase*))},
    {0, 5, &IMEventHandler::loginCMS, SIGNAL(loginCMS(CMsgBase*))},
    {0, 6, &IMEventHandler::resetPswd, SIGNAL(resetPswd(CMsgBase*))},
    {0, 8, &IMEventHandler::remoteLogin, SIGNAL(remoteLogin(CMsgBase*))},
    {0, 9, &IMEventHandler::netErr, SIGNAL(netErr(CMsgBase*))},
    {0, 10, &IMEventHandler::multiDeviceUpdatePswd, SIGNAL(multiDeviceUpdatePswd(CMsgBase*))},
    {1, 0, &IMEventHandler::recvSingleChat, SIGNAL(recvSingleChat(CMsgBase*))},
    {1, 1, &IMEventHandler::recvRoomChat, SIGNAL(recvRoomChat(CMsgBase*))},
    {1, 6, &IMEventHandler::someoneSetRoomName, SIGNAL(someoneSetRoomName(CMsgBase*))},
    {1, 7, &IMEventHandler::someoneLeaveRoom, SIGNAL(someoneLeaveRoom(CMsgBase*))},
    {1, 8, &IMEventHandler::someoneEnterRoom, SIGNAL(someoneEnterRoom(CMsgBase*))},
    {1, 10, &IMEventHandler::updateRoomJID, SIGNAL(updateRoomJID(CMsgBase*))},
    {1, 11, &IMEventHandler::fileTransfering, SIGNAL(fileTransfering(CMsgBase*))},
    {2, 0, &IMEventHandler::subscribe, SIGNAL(subscribe(CMsgBase*))},
    {2, 1, &IMEventHandler::subscribed, SIGNAL(subscribed(CMsgBase*))},
    {2, 5, &IMEventHandler::rosterUpdateAvatar, SIGNAL(rosterUpdateAvatar(CMsgBase*))},
    {2, 6, &IMEventHandler::rosterUpdateSignature, SIGNAL(rosterUpdateSignature(CMsgBase*))},
    {2, 7, &IMEventHandler::rosterModify, SIGNAL(rosterModify(CMsgBase*))},
    {3, 1, &IMEventHandler::orgChanged, SIGNAL(orgChanged(CMsgBase*))},
    {4, 0, &IMEventHandler::gotSelfInfo, SIGNAL(gotSelfInfo(CMsgBase*))},
    {5, 0, &IMEventHandler::GetWeatherWeekInfo, SIGNAL(GetWeatherWeekInfo(CMsgBase*))},
    {5, 1, &IMEventHandler::GetRealWeatherInfo, SIGNAL(GetRealWeatherInfo(CMsgBase*))},
};

const Route* findRoute(int category, int kind)
{
    for (const Route& route : kRoutes) {
        if (route.category == category && route.kind == kind)
            return &route;
    }
    return nullptr;
}

}  // namespace

IMEventHandler::IMEventHandler() : IMEventHandler(CSLMWork::GetInstance())
{}

IMEventHandler::IMEventHandler(CSLMWork* engine) : QObject(nullptr)
{
    // Queued connections copy the pointer, never the event.
    qRegisterMetaType<CMsgBase*>("CMsgBase*");
    // Never unregistered: the bridge lives as long as the engine's threads.
    if (engine)
        engine->AddEventListener(this);
}

IMEventHandler::~IMEventHandler() = default;

void IMEventHandler::OnMsg(CMsgBase* event)
{
    if (!event)
        return;
    const Route* route = findRoute(event->category, event->kind);
    // The four roster signals can reach two friend trees at once, so each
    // receiver gets a reference of its own; the count is read here, before
    // the emission queues one call per receiver.
    int count = route ? receivers(route->signature) : 0;
    if (count <= 0) {
        event->Release();
        return;
    }
    for (int i = 1; i < count; ++i)
        event->AddRef();
    emit(this->*(route->signal))(event);
}
