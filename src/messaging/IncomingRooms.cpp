#include "messaging/IncomingRooms.h"

#include <utility>

#include "chat/IMLogic.h"
#include "directory/CmsJson.h"
#include "foundation/CSServerClock.h"
#include "messaging/ContactDirectory.h"
#include "messaging/IncomingChat.h"
#include "messaging/JobHandlers.h"
#include "messaging/OutgoingText.h"
#include "messaging/ReceivedBatch.h"
#include "messaging/ReadReceipts.h"
#include "store/CSImDB.h"

IncomingRooms::IncomingRooms(MessagingHost& hostRef, GroupHost& groupRef, ContactDirectory& contactsRef,
                             IncomingChat& singleRef, ReadReceipts& readsRef, chatcore::IMLogic& logic,
                             CSServerClock& clock)
    : host(hostRef),
      group(groupRef),
      contacts(contactsRef),
      single(singleRef),
      reads(readsRef),
      imLogic(logic),
      serverClock(clock)
{}

int IncomingRooms::CheckMention(const MsgInfo& msg)
{
    if (msg.nat != 1 || msg.isecho)
        return 0;
    Json::Value list;
    if (!CmsJson::Parse(msg.szatlst, &list))
        return 0;
    if (list.isNull())
        return 0;
    if (!list.isArray())
        return 0;
    const std::string own = host.OwnJid();
    for (const Json::Value& element : list) {
        // Texts, null and booleans are read as text; any other element names nobody.
        std::string text;
        if (element.isString())
            text = element.asString();
        else if (element.isBool())
            text = element.asBool() ? "true" : "false";
        else if (!element.isNull())
            continue;
        if (text == own)
            return reads.IsRoomActive(msg.roomid) ? 1 : 2;
    }
    return 0;
}

void IncomingRooms::RegisterJobs(JobHandlers& jobs)
{
    jobs.OnRecv(RecvWorker::DealRoomChatMsg, [this](MsgInfo& msg) { return DealRoomChatMsg(msg); });
    jobs.OnRecvTexts(RecvWorker::DealRoomChatMsg,
                     [this](std::vector<MsgInfo>& msgs) { return DealRoomChatTexts(msgs); });
}

bool IncomingRooms::DealRoomChatMsg(MsgInfo& msg)
{
    RoomInfo room;
    People people;
    Prepare(msg, room, people, serverClock.NowText());

    // Without a store the room is asked for, as an unknown one.
    ReceivedSave outcome = ReceivedSave::RoomAdded;
    if (CSImDB* db = host.ImDB()) {
        if (!db->SaveRoomChatMsg(room, &outcome))
            return false;
    }
    // Asked for once the message is stored and told, as a one-to-one one's.
    const MsgInfo file = IncomingChat::FileOf(msg);
    if (outcome != ReceivedSave::Duplicate)
        Report(msg, room, outcome);
    single.FetchFile(file);
    return true;
}

bool IncomingRooms::DealRoomChatTexts(std::vector<MsgInfo>& msgs)
{
    People people;
    // The batch is taken at one moment: its texts share the server time.
    const std::string now = serverClock.NowText();
    return ReceiveBatch(
        msgs, batchRooms, [&](MsgInfo& msg, RoomInfo& room) { Prepare(msg, room, people, now); },
        [&](std::vector<RoomInfo>& rooms, std::vector<ReceivedSave>& outcomes) {
            // Without a store each room is asked for, as an unknown one.
            if (CSImDB* db = host.ImDB())
                return db->SaveReceivedRoomChatMsgs(rooms, outcomes);
            outcomes.assign(rooms.size(), ReceivedSave::RoomAdded);
            return true;
        },
        [&](size_t i, ReceivedSave outcome, bool updateSession) {
            Report(msgs[i], batchRooms[i], outcome, updateSession);
        });
}

void IncomingRooms::Prepare(MsgInfo& msg, RoomInfo& room, People& people, const std::string& now)
{
    auto known = people.find(msg.fromuid);
    if (known == people.end()) {
        RoomUserInfo found;
        contacts.FillContactInfo(msg.fromuid, found);
        // A sender the directory has not named yet is still the room's member
        // of that uid.
        found.uid = msg.fromuid;
        known = people.emplace(msg.fromuid, std::move(found)).first;
    }
    const RoomUserInfo& sender = known->second;
    if (reads.IsRoomActive(msg.roomid))
        msg.isread = 1;
    const int mention = CheckMention(msg);

    switch (msg.msgtype) {
    case MSG_ROOM_PICTURE:
        single.CompletePicture(msg);
        break;
    case MSG_ROOM_VOICE:
        single.CompleteVoice(msg);
        break;
    case MSG_ROOM_FRIEND_CARD:
    case MSG_ROOM_MEMBER_CARD:
        msg.msgdata = single.BuildCardJson(msg);
        break;
    default:
        break;
    }
    if (msg.isecho)
        msg.isread = 1;

    room.roomid = msg.roomid;
    room.roomtype = ROOMTYPE_GROUP;
    room.roomdate = now;
    if (msg.delay != 1)
        msg.msgdate = now;
    // The line goes under the name the sender is shown under (the one the
    // user knows, else his number); never under the nick the stanza wrote.
    msg.sendnick = sender.name;
    room.member = sender;
    room.lastmsg = msg;
    room.roomheadappear.clear();
    room.roomsrv = msg.roomsrv;
    // The stored row keeps the adapter's flag; the room and the report carry
    // whether the user is mentioned unseen.
    room.nat = mention == 2 ? 1 : 0;
    msg.nat = room.nat;
}

void IncomingRooms::Report(MsgInfo& msg, RoomInfo& room, ReceivedSave outcome, bool updateSession)
{
    const bool text = msg.msgtype == MSG_ROOM_TEXT;
    if (text)
        msg.msgdata = OutgoingText::UnescapeText(msg.msgdata);
    if (outcome != ReceivedSave::Stored) {
        // A new room or a sender without a member row: the answer's room and
        // member callbacks bring the room's members. A new room is reported
        // with them; a stored one's text is shown now, as any other.
        imLogic.GetRoomInfo(room.roomsrv);
        if (outcome != ReceivedSave::SenderUnknown)
            return;
    }
    // A text's conversation carries the text as shown. The room's copy
    // differs from the message only where the steps since Prepare changed
    // the message: its text and the mention flag.
    if (text) {
        room.lastmsg.msgdata = msg.msgdata;
        room.lastmsg.nat = msg.nat;
    }
    msg.msgdate = CSImDB::FormatMsgDate(msg.msgdate);
    msg.unread = room.unread;
    if (updateSession)
        host.SessionAddOrUpdate(room);
    if (text) {
        // The same record but for the two fields just set.
        room.lastmsg.msgdate = msg.msgdate;
        room.lastmsg.unread = msg.unread;
    } else {
        room.lastmsg = msg;
    }
    // Both are done with: the event takes them.
    group.RaiseRoomChat(std::move(msg), std::move(room));
}
