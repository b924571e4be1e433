#pragma once

#include <list>
#include <map>
#include <string>

#include "records/CmsMemberInfo.h"
#include "records/MsgInfo.h"
#include "records/OrgInviteUser.h"
#include "records/RoomUserInfo.h"
#include "records/UidAppearInfo.h"

// The contacts model as the messaging topics see it: who a uid is, its
// avatar-map entry, and the picture downloads.
class ContactDirectory {
public:
    virtual ~ContactDirectory() = default;

    // The person's card (local avatar in `photourllocalstore`); false when
    // nobody knows him. `name` is the one he is shown under: the name the
    // user knows, else his number.
    virtual bool FillContactInfo(const std::string& uid, RoomUserInfo& out) = 0;
    // The name the person of the uid is shown under: the one the user knows,
    // else his number; empty for a uid that names nobody. Waits for the
    // directory only as the receive path may (DirectoryLookUps).
    virtual std::string ShownName(const std::string& uid) = 0;
    // Display names of several people at once, for a room's members: the
    // user's own, friends', organisation members' and the directory's
    // answers this session. A uid nobody names is left out and asked about
    // beside the caller; its name comes later (RoomMembership::OnPersonNamed).
    virtual std::map<std::string, std::string> NamesOf(const std::list<std::string>& uids) = 0;
    // The avatar-map entry of a uid; false when there is none.
    virtual bool GetUidAppear(int uid, UidAppearInfo& out) = 0;
    // Asks the chat server for the uid's appearance; the answer comes later.
    virtual bool RequestUidAppear(int uid) = 0;
    // Local path of the full picture of a message as it arrives (named by its
    // address, shared by every message naming it), empty when
    // the address is off the deployment's file servers (the user's opening
    // the picture fetches that one).
    virtual std::string MsgPictPath(const std::string& url) = 0;
    // Queues the fetch of a received picture's or voice clip's file at `url`
    // into `path`; returns at once, the windows told when the file is there.
    virtual void FetchMsgFile(const MsgInfo& msg, const std::string& url, const std::string& path) = 0;
    // Whether a received message's picture or voice at this address is
    // fetched as it arrives: only from the deployment's file servers.
    virtual bool FetchesOnArrival(const std::string& url) = 0;
    // Queues the fetch of a card's icon at `url` and its small copy at
    // `small`; returns at once, the file there once fetched.
    virtual void FetchCardIcon(const std::string& url, const std::string& small) = 0;
    // The person's profile from the directory server (blocks on the
    // request); false when the request failed.
    virtual bool QueryUserInfo(const std::string& uid, CmsMemberInfo& out) = 0;
    // Whether a bulletin naming the organisation (its id) is the user's to
    // read: false when the directory has said this sign-in which
    // organisations the user belongs to, and this is none of them.
    virtual bool BelongsToOrg(const std::string& orgid) = 0;
    // A stored profile JSON text into its record; false when it does not parse.
    virtual bool ParseUserInfoJson(const std::string& text, OrgInviteUser& out) = 0;
};
