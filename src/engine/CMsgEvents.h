#pragma once

#include <list>
#include <string>
#include <utility>

#include "chat/FtInfo.h"
#include "records/CmsLoginParams.h"
#include "engine/CMsgBase.h"
#include "engine/RosterChange.h"
#include "engine/WeatherCityInfo.h"
#include "engine/WeatherSkInfo.h"
#include "engine/WeatherWeekInfo.h"
#include "records/MsgInfo.h"
#include "records/OrgInvitedInfo.h"
#include "records/RoomInfo.h"
#include "records/SendAnswer.h"
#include "records/SubAskData.h"
#include "records/UserInfo.h"
#include "store/MsgFileRow.h"

// The engine's events, one small class per (category, kind). The producer
// fills the payload after construction and hands the event to the broadcast.
// Category 0: account and connection; 1: chat, rooms and files; 2: roster
// and friend requests; 3: organisation; 4: own profile; 5: weather.

// 0 when signed in to the chat server
class CMsgConnectImResult : public CMsgOf<CMsgConnectImResult, 0, 0> {
public:
    int result = 0;
    std::string text;
};

class CMsgCheckMobile : public CMsgOf<CMsgCheckMobile, 0, 2> {
public:
    std::string mobile;
    int exists = 0;
    std::string message;
    int code = 0;
    int purpose = 0;
};

class CMsgApplyDynamicAccess : public CMsgOf<CMsgApplyDynamicAccess, 0, 3> {
public:
    std::string mobile;
    int validid = 0;
    int expires = 0;
    std::string message;
    int code = 0;
};

class CMsgSignup : public CMsgOf<CMsgSignup, 0, 4> {
public:
    CmsLoginParams params;
    std::string message;
    int code = 0;
};

// type: 0 sign-in panel, 1 registration and password wizard
class CMsgLogin : public CMsgOf<CMsgLogin, 0, 5> {
public:
    bool result = false;
    std::string message;
    int code = 0;
    int type = 0;
};

class CMsgResetPswd : public CMsgOf<CMsgResetPswd, 0, 6> {
public:
    bool result = false;
    std::string message;
    int code = 0;
};

class CMsgRecvImEndStream : public CMsgOf<CMsgRecvImEndStream, 0, 7> {};

class CMsgRemoteLogin : public CMsgOf<CMsgRemoteLogin, 0, 8> {};

// code kHistoryWriteFailed: a received message could not be stored (it is
// not shown; the server hands it over again on a later sign-in)
class CMsgNetErr : public CMsgOf<CMsgNetErr, 0, 9> {
public:
    static constexpr int kHistoryWriteFailed = 3;
    int code = 0;
    std::string text;
};

class CMsgMultiDeviceUpdatePswd : public CMsgOf<CMsgMultiDeviceUpdatePswd, 0, 10> {};

class CMsgSingleChat : public CMsgOf<CMsgSingleChat, 1, 0> {
public:
    CMsgSingleChat() = default;
    // Taken over whole: a storm raises one per text.
    CMsgSingleChat(MsgInfo&& m, RoomInfo&& r) : msg(std::move(m)), room(std::move(r)) {}
    MsgInfo msg;
    RoomInfo room;
};

class CMsgRoomChat : public CMsgOf<CMsgRoomChat, 1, 1> {
public:
    CMsgRoomChat() = default;
    CMsgRoomChat(MsgInfo&& m, RoomInfo&& r) : msg(std::move(m)), room(std::move(r)) {}
    MsgInfo msg;
    RoomInfo room;
};

class CMsgImRecvSingleChatBack : public CMsgOf<CMsgImRecvSingleChatBack, 1, 2> {
public:
    std::string tojid;
    std::string touid;
    std::string msgid;
};

class CMsgImRecvRoomChatBack : public CMsgOf<CMsgImRecvRoomChatBack, 1, 3> {
public:
    std::string roomid;
    std::string msgid;
};

class CMsgSendTimeOut : public CMsgOf<CMsgSendTimeOut, 1, 4> {
public:
    MsgInfo msg;
    // Why a part the send had taken was refused after, as a send's answer
    // would say it; kSendQueued for one that went and got no receipt, or
    // could not go up.
    SendAnswer refused = kSendQueued;
};

class CMsgSomeoneSetRoomName : public CMsgOf<CMsgSomeoneSetRoomName, 1, 6> {
public:
    std::string roomid;
    std::string roomname;
    std::string setterUid;
    std::string setterName;
};

class CMsgSomeoneLeaveRoom : public CMsgOf<CMsgSomeoneLeaveRoom, 1, 7> {
public:
    std::string roomJid;
    std::string roomid;
    std::string ownName;
    std::string actorName;
    std::string memberName;
    std::string memberUid;
};

class CMsgSomeoneEnterRoom : public CMsgOf<CMsgSomeoneEnterRoom, 1, 8> {
public:
    std::string room;
    std::string jid;
    std::string name;
};

// 2404 the room no longer exists, 2406 the user was removed
class CMsgRoomErr : public CMsgOf<CMsgRoomErr, 1, 9> {
public:
    int code = 0;
    std::string text;
};

class CMsgUpdateRoomJid : public CMsgOf<CMsgUpdateRoomJid, 1, 10> {
public:
    std::string roomid;
    std::string roomsrv;
};

// The room's stored member list was replaced by the server's: its members
// and the name made from them are read again from the store.
class CMsgRoomMembers : public CMsgOf<CMsgRoomMembers, 1, 16> {
public:
    std::string roomid;
};

// A person has a name to be shown under since his rows were drawn (the
// directory's answer, a friendship, a friend renamed): the lines, rows and
// titles drawn under his number take `name`.
class CMsgPersonNamed : public CMsgOf<CMsgPersonNamed, 1, 17> {
public:
    std::string uid;
    std::string name;
};

class CMsgFtInfo : public CMsgOf<CMsgFtInfo, 1, 11> {
public:
    FtInfo info;
};

class CMsgRecvPeerRead : public CMsgOf<CMsgRecvPeerRead, 1, 13> {
public:
    MsgInfo msg;
};

class CMsgViewBigPict : public CMsgOf<CMsgViewBigPict, 1, 15> {
public:
    std::string path;
};

// A received picture's or voice clip's file, fetched beside the receive path:
// there at `path`, missing (asked again when the message is shown, opened or
// double-clicked, and when the chat connection is back), over its cap (never kept),
// waiting for its turn, or not fetched (past what its sender may have
// fetched at once: fetched when the user opens it), as the store keeps it.
class CMsgMsgFile : public CMsgOf<CMsgMsgFile, 1, 18> {
public:
    int msgtype = -1;
    std::string msgid;
    std::string roomid;
    std::string path;
    MsgFileState state = MsgFileState::kThere;
};

class CMsgSubscribe : public CMsgOf<CMsgSubscribe, 2, 0> {
public:
    std::string fromjid;
    std::string tojid;
    std::string fromuid;
    std::string nick;
    std::string greeting;
    std::string headPath;
    std::list<SubAskData> pending;
};

class CMsgSubscribed : public CMsgOf<CMsgSubscribed, 2, 1> {
public:
    std::string peerJid;
    std::string ownJid;
};

class CMsgUnsubscribed : public CMsgOf<CMsgUnsubscribed, 2, 2> {
public:
    std::string peerJid;
    std::string ownJid;
};

class CMsgRosterUpdateAvatar : public CMsgOf<CMsgRosterUpdateAvatar, 2, 5> {
public:
    std::string jid;
    std::string uid;
    std::string url;
    std::string path;
};

class CMsgRosterUpdateSignature : public CMsgOf<CMsgRosterUpdateSignature, 2, 6> {
public:
    std::string jid;
    std::string uid;
    std::string signature;
};

class CMsgRosterAddDelModify : public CMsgOf<CMsgRosterAddDelModify, 2, 7> {
public:
    std::list<RosterChange> changes;
};

class CMsgOrgInvited : public CMsgOf<CMsgOrgInvited, 3, 0> {
public:
    OrgInvitedInfo info;
};

class CMsgOrgChange : public CMsgOf<CMsgOrgChange, 3, 1> {};

class CMsgGotSelfInfo : public CMsgOf<CMsgGotSelfInfo, 4, 0> {
public:
    UserInfo info;
};

class CMsgWeatherWeek : public CMsgOf<CMsgWeatherWeek, 5, 0> {
public:
    WeatherWeekInfo info;
};

class CMsgWeatherSk : public CMsgOf<CMsgWeatherSk, 5, 1> {
public:
    WeatherSkInfo info;
};

class CMsgWeatherGs : public CMsgOf<CMsgWeatherGs, 5, 2> {
public:
    WeatherCityInfo info;
};

// Every event class above, once: no two may share a (category, kind), and the
// windows' bridge routes only events listed here. A new event class goes in
// this list (an unlisted one does not build where it is made).
using CMsgEventList =
    EventList<CMsgConnectImResult, CMsgCheckMobile, CMsgApplyDynamicAccess, CMsgSignup, CMsgLogin, CMsgResetPswd,
              CMsgRecvImEndStream, CMsgRemoteLogin, CMsgNetErr, CMsgMultiDeviceUpdatePswd, CMsgSingleChat, CMsgRoomChat,
              CMsgImRecvSingleChatBack, CMsgImRecvRoomChatBack, CMsgSendTimeOut, CMsgSomeoneSetRoomName,
              CMsgSomeoneLeaveRoom, CMsgSomeoneEnterRoom, CMsgRoomErr, CMsgUpdateRoomJid, CMsgRoomMembers,
              CMsgPersonNamed, CMsgFtInfo, CMsgRecvPeerRead, CMsgViewBigPict, CMsgMsgFile, CMsgSubscribe,
              CMsgSubscribed, CMsgUnsubscribed, CMsgRosterUpdateAvatar, CMsgRosterUpdateSignature,
              CMsgRosterAddDelModify, CMsgOrgInvited, CMsgOrgChange, CMsgGotSelfInfo, CMsgWeatherWeek, CMsgWeatherSk,
              CMsgWeatherGs>;
static_assert(EventPairTakenOnce<CMsgEventList::FirstSharedPair().category, CMsgEventList::FirstSharedPair().kind>::ok);
static_assert(CMsgEventList::EachNamesItself());

template <class Event>
struct ListedInCMsgEventList {
    static constexpr bool value = CMsgEventList::Holds<Event>();
};
