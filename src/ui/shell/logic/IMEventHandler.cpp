#include "ui/shell/logic/IMEventHandler.h"

#include "engine/CMsgBase.h"
#include "engine/CSLMWork.h"

namespace {

using Signal = void (IMEventHandler::*)(EventHold);

struct Route {
    int category;
    int kind;
    Signal signal;
};

// (category, kind) -> signal; every other pair reaches no window.
const Route kRoutes[] = {
    {0, 0, &IMEventHandler::loginIM},
    {0, 2, &IMEventHandler::checkMobile},
    {0, 3, &IMEventHandler::applyDynamicAccess},
    {0, 4, &IMEventHandler::signup},
    {0, 5, &IMEventHandler::loginCMS},
    {0, 6, &IMEventHandler::resetPswd},
    {0, 8, &IMEventHandler::remoteLogin},
    {0, 9, &IMEventHandler::netErr},
    {0, 10, &IMEventHandler::multiDeviceUpdatePswd},
    {1, 0, &IMEventHandler::recvSingleChat},
    {1, 1, &IMEventHandler::recvRoomChat},
    {1, 2, &IMEventHandler::recvSingleChatBack},
    {1, 3, &IMEventHandler::recvRoomChatBack},
    {1, 4, &IMEventHandler::sendTimeOut},
    {1, 6, &IMEventHandler::someoneSetRoomName},
    {1, 7, &IMEventHandler::someoneLeaveRoom},
    {1, 8, &IMEventHandler::someoneEnterRoom},
    {1, 10, &IMEventHandler::updateRoomJID},
    {1, 11, &IMEventHandler::fileTransfering},
    {1, 13, &IMEventHandler::recvPeerRead},
    {2, 0, &IMEventHandler::subscribe},
    {2, 1, &IMEventHandler::subscribed},
    {2, 5, &IMEventHandler::rosterUpdateAvatar},
    {2, 6, &IMEventHandler::rosterUpdateSignature},
    {2, 7, &IMEventHandler::rosterModify},
    {3, 1, &IMEventHandler::orgChanged},
    {4, 0, &IMEventHandler::gotSelfInfo},
    {5, 0, &IMEventHandler::GetWeatherWeekInfo},
    {5, 1, &IMEventHandler::GetRealWeatherInfo},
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
    // Queued connections copy the holder, never the event.
    qRegisterMetaType<CMsgBase*>("CMsgBase*");
    qRegisterMetaType<EventHold>("EventHold");
    // Never unregistered: the bridge lives as long as the engine's threads.
    if (engine)
        engine->AddEventListener(this);
}

IMEventHandler::~IMEventHandler() = default;

void IMEventHandler::OnMsg(CMsgBase* event)
{
    if (!event)
        return;
    // The broadcast's reference, given back when the emission returns: by
    // then each queued call holds its own.
    const EventHold hold(event);
    if (const Route* route = findRoute(event->category, event->kind))
        emit(this->*(route->signal))(hold);
}
