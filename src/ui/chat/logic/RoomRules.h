#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <list>
#include <string>
#include <utility>

#include "records/CmsMemberInfoEx.h"
#include "records/MsgInfo.h"
#include "records/RoomUserInfo.h"
#include "ui/chat/logic/RoomRecords.h"

// The rules of the room, invitation and bulletin windows, apart from their
// widgets.

// Where a new member goes in a list kept in full-pinyin order: before the
// first member whose key is greater, else at the end; -1 when a member with
// the same uid is listed already.
int memberInsertIndex(const std::list<RoomUserInfo>& members, const RoomUserInfo& added);

QString roomMemberCountText(int count);  // "群成员：%1"
QString invitedCountText(int count);     // "已选联系人：%1"
QString memberEnteredNotice(const std::string& name);
QString memberLeftNotice(const std::string& name);
QString roomRenamedNotice(const std::string& setter);
// The user's own removal, as the store keeps it.
QString removedNotice(const std::string& remover);

// A chosen person's uid and shown name, whatever list the entry came from.
int invitedUid(const INVITEDITEMSTRUCT& entry);
QString invitedName(const INVITEDITEMSTRUCT& entry);
QImage* invitedPicture(const INVITEDITEMSTRUCT& entry);

// What a new room is made of. The first organisation member picked fixes the
// room's organisation: its members go in as member ids, in the
// organisation's own order; members of other organisations go in as
// (organisation id, uid) pairs; friends (the user among them) by uid.
struct RoomCreationPlan {
    std::list<std::string> friends;
    std::list<std::string> members;
    std::list<std::pair<std::string, std::string>> outside;
    unsigned orgid = 0;  // 0 without an organisation member
};
// `orgMembers` gives an organisation's joined members in its order.
RoomCreationPlan planRoomCreation(const QList<INVITEDITEMSTRUCT*>& entries,
                                  const std::function<bool(unsigned, std::list<CmsMemberInfoEx>&)>& orgMembers);

// A bulletin row's one-line summary: the message's summary
// (records/MsgKinds.h) through tr, else the text.
QString bulletinSummary(const MsgInfo& msg);

// The chat-window registry key of an organisation's publishing window. It
// never meets a person's uid, nor the bulletin session's id, so bulletins
// arriving while it is open still count as unread.
std::string bulletinWindowKey(const std::string& orgid);
