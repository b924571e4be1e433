#pragma once

#include <list>
#include <string>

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
#include "records/SubAskData.h"
#include "records/UserInfo.h"

// The engine's events, one small class per (category, kind). The producer
// fills the payload after construction and hands the event to the broadcast.
// Category 0: account and connection; 1: chat, rooms and files; 2: roster
// and friend requests; 3: organisation; 4: own profile; 5: weather.

// 0 when signed in to the chat server
class CMsgConnectImResult : public CMsgBase {
public:
    static constexpr int kCategory = 0;
    static constexpr int kKind = 0;
    CMsgConnectImResult()
    {
        category = kCategory;
        kind = kKind;
    }

    int result = 0;
    std::string text;
};

class CMsgCheckMobile : public CMsgBase {
public:
    static constexpr int kCategory = 0;
    static constexpr int kKind = 2;
    CMsgCheckMobile()
    {
        category = kCategory;
        kind = kKind;
    }

    std::string mobile;
    int exists = 0;
    std::string message;
    int code = 0;
    int purpose = 0;
};

class CMsgApplyDynamicAccess : public CMsgBase {
public:
    static constexpr int kCategory = 0;
    static constexpr int kKind = 3;
    CMsgApplyDynamicAccess()
    {
        category = kCategory;
        kind = kKind;
    }

    std::string mobile;
    int validid = 0;
    int expires = 0;
    std::string message;
    int code = 0;
};

class CMsgSignup : public CMsgBase {
public:
    static constexpr int kCategory = 0;
    static constexpr int kKind = 4;
    CMsgSignup()
    {
        category = kCategory;
        kind = kKind;
    }

    CmsLoginParams params;
    std::string message;
    int code = 0;
};

// type: 0 sign-in panel, 1 registration and password wizard
class CMsgLogin : public CMsgBase {
public:
    static constexpr int kCategory = 0;
    static constexpr int kKind = 5;
    CMsgLogin()
    {
        category = kCategory;
        kind = kKind;
    }

    bool result = false;
    std::string message;
    int code = 0;
    int type = 0;
};

class CMsgResetPswd : public CMsgBase {
public:
    static constexpr int kCategory = 0;
    static constexpr int kKind = 6;
    CMsgResetPswd()
    {
        category = kCategory;
        kind = kKind;
    }

    bool result = false;
    std::string message;
    int code = 0;
};

class CMsgRecvImEndStream : public CMsgBase {
public:
    static constexpr int kCategory = 0;
    static constexpr int kKind = 7;
    CMsgRecvImEndStream()
    {
        category = kCategory;
        kind = kKind;
    }
};

class CMsgRemoteLogin : public CMsgBase {
public:
    static constexpr int kCategory = 0;
    static constexpr int kKind = 8;
    CMsgRemoteLogin()
    {
        category = kCategory;
        kind = kKind;
    }
};

class CMsgNetErr : public CMsgBase {
public:
    static constexpr int kCategory = 0;
    static constexpr int kKind = 9;
    CMsgNetErr()
    {
        category = kCategory;
        kind = kKind;
    }

    int code = 0;
    std::string text;
};

class CMsgMultiDeviceUpdatePswd : public CMsgBase {
public:
    static constexpr int kCategory = 0;
    static constexpr int kKind = 10;
    CMsgMultiDeviceUpdatePswd()
    {
        category = kCategory;
        kind = kKind;
    }
};

class CMsgSingleChat : public CMsgBase {
public:
    static constexpr int kCategory = 1;
    static constexpr int kKind = 0;
    CMsgSingleChat()
    {
        category = kCategory;
        kind = kKind;
    }

    MsgInfo msg;
    RoomInfo room;
};

class CMsgRoomChat : public CMsgBase {
public:
    static constexpr int kCategory = 1;
    static constexpr int kKind = 1;
    CMsgRoomChat()
    {
        category = kCategory;
        kind = kKind;
    }

    MsgInfo msg;
    RoomInfo room;
};

class CMsgImRecvSingleChatBack : public CMsgBase {
public:
    static constexpr int kCategory = 1;
    static constexpr int kKind = 2;
    CMsgImRecvSingleChatBack()
    {
        category = kCategory;
        kind = kKind;
    }

    std::string tojid;
    std::string touid;
    std::string msgid;
};

class CMsgImRecvRoomChatBack : public CMsgBase {
public:
    static constexpr int kCategory = 1;
    static constexpr int kKind = 3;
    CMsgImRecvRoomChatBack()
    {
        category = kCategory;
        kind = kKind;
    }

    std::string roomid;
    std::string msgid;
};

class CMsgSendTimeOut : public CMsgBase {
public:
    static constexpr int kCategory = 1;
    static constexpr int kKind = 4;
    CMsgSendTimeOut()
    {
        category = kCategory;
        kind = kKind;
    }

    MsgInfo msg;
};

class CMsgSomeoneSetRoomName : public CMsgBase {
public:
    static constexpr int kCategory = 1;
    static constexpr int kKind = 6;
    CMsgSomeoneSetRoomName()
    {
        category = kCategory;
        kind = kKind;
    }

    std::string roomid;
    std::string roomname;
    std::string setterUid;
    std::string setterName;
};

class CMsgSomeoneLeaveRoom : public CMsgBase {
public:
    static constexpr int kCategory = 1;
    static constexpr int kKind = 7;
    CMsgSomeoneLeaveRoom()
    {
        category = kCategory;
        kind = kKind;
    }

    std::string roomJid;
    std::string roomid;
    std::string ownName;
    std::string actorName;
    std::string memberName;
    std::string memberUid;
};

class CMsgSomeoneEnterRoom : public CMsgBase {
public:
    static constexpr int kCategory = 1;
    static constexpr int kKind = 8;
    CMsgSomeoneEnterRoom()
    {
        category = kCategory;
        kind = kKind;
    }

    std::string room;
    std::string jid;
    std::string name;
};

// 2404 the room no longer exists, 2406 the user was removed
class CMsgRoomErr : public CMsgBase {
public:
    static constexpr int kCategory = 1;
    static constexpr int kKind = 9;
    CMsgRoomErr()
    {
        category = kCategory;
        kind = kKind;
    }

    int code = 0;
    std::string text;
};

class CMsgUpdateRoomJid : public CMsgBase {
public:
    static constexpr int kCategory = 1;
    static constexpr int kKind = 10;
    CMsgUpdateRoomJid()
    {
        category = kCategory;
        kind = kKind;
    }

    std::string roomid;
    std::string roomsrv;
};

class CMsgFtInfo : public CMsgBase {
public:
    static constexpr int kCategory = 1;
    static constexpr int kKind = 11;
    CMsgFtInfo()
    {
        category = kCategory;
        kind = kKind;
    }

    FtInfo info;
};

class CMsgRecvPeerRead : public CMsgBase {
public:
    static constexpr int kCategory = 1;
    static constexpr int kKind = 13;
    CMsgRecvPeerRead()
    {
        category = kCategory;
        kind = kKind;
    }

    MsgInfo msg;
};

class CMsgViewBigPict : public CMsgBase {
public:
    static constexpr int kCategory = 1;
    static constexpr int kKind = 15;
    CMsgViewBigPict()
    {
        category = kCategory;
        kind = kKind;
    }

    std::string path;
};

class CMsgSubscribe : public CMsgBase {
public:
    static constexpr int kCategory = 2;
    static constexpr int kKind = 0;
    CMsgSubscribe()
    {
        category = kCategory;
        kind = kKind;
    }

    std::string fromjid;
    std::string tojid;
    std::string fromuid;
    std::string nick;
    std::string greeting;
    std::string headPath;
    std::list<SubAskData> pending;
};

class CMsgSubscribed : public CMsgBase {
public:
    static constexpr int kCategory = 2;
    static constexpr int kKind = 1;
    CMsgSubscribed()
    {
        category = kCategory;
        kind = kKind;
    }

    std::string peerJid;
    std::string ownJid;
};

class CMsgUnsubscribed : public CMsgBase {
public:
    static constexpr int kCategory = 2;
    static constexpr int kKind = 2;
    CMsgUnsubscribed()
    {
        category = kCategory;
        kind = kKind;
    }

    std::string peerJid;
    std::string ownJid;
};

class CMsgRosterUpdateAvatar : public CMsgBase {
public:
    static constexpr int kCategory = 2;
    static constexpr int kKind = 5;
    CMsgRosterUpdateAvatar()
    {
        category = kCategory;
        kind = kKind;
    }

    std::string jid;
    std::string uid;
    std::string url;
    std::string path;
};

class CMsgRosterUpdateSignature : public CMsgBase {
public:
    static constexpr int kCategory = 2;
    static constexpr int kKind = 6;
    CMsgRosterUpdateSignature()
    {
        category = kCategory;
        kind = kKind;
    }

    std::string jid;
    std::string uid;
    std::string signature;
};

class CMsgRosterAddDelModify : public CMsgBase {
public:
    static constexpr int kCategory = 2;
    static constexpr int kKind = 7;
    CMsgRosterAddDelModify()
    {
        category = kCategory;
        kind = kKind;
    }

    std::list<RosterChange> changes;
};

class CMsgOrgInvited : public CMsgBase {
public:
    static constexpr int kCategory = 3;
    static constexpr int kKind = 0;
    CMsgOrgInvited()
    {
        category = kCategory;
        kind = kKind;
    }

    OrgInvitedInfo info;
};

class CMsgOrgChange : public CMsgBase {
public:
    static constexpr int kCategory = 3;
    static constexpr int kKind = 1;
    CMsgOrgChange()
    {
        category = kCategory;
        kind = kKind;
    }
};

class CMsgGotSelfInfo : public CMsgBase {
public:
    static constexpr int kCategory = 4;
    static constexpr int kKind = 0;
    CMsgGotSelfInfo()
    {
        category = kCategory;
        kind = kKind;
    }

    UserInfo info;
};

class CMsgWeatherWeek : public CMsgBase {
public:
    static constexpr int kCategory = 5;
    static constexpr int kKind = 0;
    CMsgWeatherWeek()
    {
        category = kCategory;
        kind = kKind;
    }

    WeatherWeekInfo info;
};

class CMsgWeatherSk : public CMsgBase {
public:
    static constexpr int kCategory = 5;
    static constexpr int kKind = 1;
    CMsgWeatherSk()
    {
        category = kCategory;
        kind = kKind;
    }

    WeatherSkInfo info;
};

class CMsgWeatherGs : public CMsgBase {
public:
    static constexpr int kCategory = 5;
    static constexpr int kKind = 2;
    CMsgWeatherGs()
    {
        category = kCategory;
        kind = kKind;
    }

    WeatherCityInfo info;
};
