#include "ui/shell/logic/IMEventHandler.h"

#include "engine/CMsgBase.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"

#include <type_traits>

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

// One line of the table: the event's class and the signal it goes out on.
template <class Event, Signal signal>
struct To {
    using EventClass = Event;
    static constexpr Signal kSignal = signal;
};

template <Signal signal>
struct SignalTag {};

// The build stops here naming a class whose signal another route takes too,
// as in "SignalOfOneEvent<CMsgRemoteLogin, 2>": a route copied with its
// signal unchanged would hand its events to the other class's slots, which
// read them as that class.
template <class Event, int RoutesOnItsSignal>
struct SignalOfOneEvent {
    static_assert(RoutesOnItsSignal == 1, "each routed event class goes out on a signal of its own");
    static constexpr bool ok = true;
};

template <class... Lines>
struct RouteTable {
    static constexpr Route routes[] = {routeOf<typename Lines::EventClass>(Lines::kSignal)...};

    template <class Line>
    static constexpr int RoutesOnSignalOf()
    {
        return (int(std::is_same_v<SignalTag<Line::kSignal>, SignalTag<Lines::kSignal>>) + ...);
    }
    static constexpr bool EachSignalOfOneEvent()
    {
        return (SignalOfOneEvent<typename Lines::EventClass, RoutesOnSignalOf<Lines>()>::ok && ...);
    }
};

// event -> signal; every other event reaches no window.
// clang-format off
using Routes = RouteTable<
    To<CMsgConnectImResult, &IMEventHandler::loginIM>,
    To<CMsgCheckMobile, &IMEventHandler::checkMobile>,
    To<CMsgApplyDynamicAccess, &IMEventHandler::applyDynamicAccess>,
    To<CMsgSignup, &IMEventHandler::signup>,
    To<CMsgLogin, &IMEventHandler::loginCMS>,
    To<CMsgResetPswd, &IMEventHandler::resetPswd>,
    To<CMsgRemoteLogin, &IMEventHandler::remoteLogin>,
    To<CMsgNetErr, &IMEventHandler::netErr>,
    To<CMsgMultiDeviceUpdatePswd, &IMEventHandler::multiDeviceUpdatePswd>,
    To<CMsgSingleChat, &IMEventHandler::recvSingleChat>,
    To<CMsgRoomChat, &IMEventHandler::recvRoomChat>,
    To<CMsgImRecvSingleChatBack, &IMEventHandler::recvSingleChatBack>,
    To<CMsgImRecvRoomChatBack, &IMEventHandler::recvRoomChatBack>,
    To<CMsgSendTimeOut, &IMEventHandler::sendTimeOut>,
    To<CMsgSomeoneSetRoomName, &IMEventHandler::someoneSetRoomName>,
    To<CMsgSomeoneLeaveRoom, &IMEventHandler::someoneLeaveRoom>,
    To<CMsgSomeoneEnterRoom, &IMEventHandler::someoneEnterRoom>,
    To<CMsgRoomMembers, &IMEventHandler::roomMembers>,
    To<CMsgPersonNamed, &IMEventHandler::personNamed>,
    To<CMsgMsgFile, &IMEventHandler::msgFile>,
    To<CMsgViewBigPict, &IMEventHandler::viewBigPict>,
    To<CMsgUpdateRoomJid, &IMEventHandler::updateRoomJID>,
    To<CMsgFtInfo, &IMEventHandler::fileTransfering>,
    To<CMsgRecvPeerRead, &IMEventHandler::recvPeerRead>,
    To<CMsgSubscribe, &IMEventHandler::subscribe>,
    To<CMsgSubscribed, &IMEventHandler::subscribed>,
    To<CMsgRosterUpdateAvatar, &IMEventHandler::rosterUpdateAvatar>,
    To<CMsgRosterUpdateSignature, &IMEventHandler::rosterUpdateSignature>,
    To<CMsgRosterAddDelModify, &IMEventHandler::rosterModify>,
    To<CMsgOrgChange, &IMEventHandler::orgChanged>,
    To<CMsgGotSelfInfo, &IMEventHandler::gotSelfInfo>,
    To<CMsgWeatherWeek, &IMEventHandler::GetWeatherWeekInfo>,
    To<CMsgWeatherSk, &IMEventHandler::GetRealWeatherInfo>>;
// clang-format on
static_assert(Routes::EachSignalOfOneEvent());
constexpr const auto& kRoutes = Routes::routes;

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

BridgeReceiver::~BridgeReceiver()
{
    if (heard)
        QObject::disconnect(heard, nullptr, receiver, nullptr);
}

IMEventHandler* BridgeReceiver::listenTo(IMEventHandler* bridge)
{
    if (heard && heard != bridge)
        QObject::disconnect(heard, nullptr, receiver, nullptr);
    heard = bridge;
    return bridge;
}
