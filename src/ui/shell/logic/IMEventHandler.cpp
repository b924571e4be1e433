#include "ui/shell/logic/IMEventHandler.h"

#include "engine/CMsgBase.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"

namespace {

using Signal = void (IMEventHandler::*)(EventHold);

struct Route {
    int category;
    int kind;
    Signal signal;
};

// Each route names its event's class, whose (category, kind) it takes.
template <typename Event>
constexpr Route routeOf(Signal signal)
{
    static_assert(CMsgEventList::Holds<Event>(),
                  "a routed event is listed in CMsgEventList (engine/CMsgEvents.h), which keeps its pair its own");
    return Route{Event::kCategory, Event::kKind, signal};
}

// event -> signal; every other event reaches no window.
constexpr Route kRoutes[] = {
    routeOf<CMsgConnectImResult>(&IMEventHandler::loginIM),
    routeOf<CMsgCheckMobile>(&IMEventHandler::checkMobile),
    routeOf<CMsgApplyDynamicAccess>(&IMEventHandler::applyDynamicAccess),
    routeOf<CMsgSignup>(&IMEventHandler::signup),
    routeOf<CMsgLogin>(&IMEventHandler::loginCMS),
    routeOf<CMsgResetPswd>(&IMEventHandler::resetPswd),
    routeOf<CMsgRemoteLogin>(&IMEventHandler::remoteLogin),
    routeOf<CMsgNetErr>(&IMEventHandler::netErr),
    routeOf<CMsgMultiDeviceUpdatePswd>(&IMEventHandler::multiDeviceUpdatePswd),
    routeOf<CMsgSingleChat>(&IMEventHandler::recvSingleChat),
    routeOf<CMsgRoomChat>(&IMEventHandler::recvRoomChat),
    routeOf<CMsgImRecvSingleChatBack>(&IMEventHandler::recvSingleChatBack),
    routeOf<CMsgImRecvRoomChatBack>(&IMEventHandler::recvRoomChatBack),
    routeOf<CMsgSendTimeOut>(&IMEventHandler::sendTimeOut),
    routeOf<CMsgSomeoneSetRoomName>(&IMEventHandler::someoneSetRoomName),
    routeOf<CMsgSomeoneLeaveRoom>(&IMEventHandler::someoneLeaveRoom),
    routeOf<CMsgSomeoneEnterRoom>(&IMEventHandler::someoneEnterRoom),
    routeOf<CMsgRoomMembers>(&IMEventHandler::roomMembers),
    routeOf<CMsgPersonNamed>(&IMEventHandler::personNamed),
    routeOf<CMsgMsgFile>(&IMEventHandler::msgFile),
    routeOf<CMsgUpdateRoomJid>(&IMEventHandler::updateRoomJID),
    routeOf<CMsgFtInfo>(&IMEventHandler::fileTransfering),
    routeOf<CMsgRecvPeerRead>(&IMEventHandler::recvPeerRead),
    routeOf<CMsgSubscribe>(&IMEventHandler::subscribe),
    routeOf<CMsgSubscribed>(&IMEventHandler::subscribed),
    routeOf<CMsgRosterUpdateAvatar>(&IMEventHandler::rosterUpdateAvatar),
    routeOf<CMsgRosterUpdateSignature>(&IMEventHandler::rosterUpdateSignature),
    routeOf<CMsgRosterAddDelModify>(&IMEventHandler::rosterModify),
    routeOf<CMsgOrgChange>(&IMEventHandler::orgChanged),
    routeOf<CMsgGotSelfInfo>(&IMEventHandler::gotSelfInfo),
    routeOf<CMsgWeatherWeek>(&IMEventHandler::GetWeatherWeekInfo),
    routeOf<CMsgWeatherSk>(&IMEventHandler::GetRealWeatherInfo),
};

constexpr bool eachEventRoutedOnce()
{
    constexpr size_t count = sizeof(kRoutes) / sizeof(kRoutes[0]);
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = i + 1; j < count; ++j) {
            if (kRoutes[i].category == kRoutes[j].category && kRoutes[i].kind == kRoutes[j].kind)
                return false;
        }
    }
    return true;
}
static_assert(eachEventRoutedOnce(), "an event reaches one signal; the later route would never be taken");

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
