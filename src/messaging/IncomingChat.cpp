#include "messaging/IncomingChat.h"

#include <cstdlib>

#include "chatcore/Jid.h"
#include "chat/IMLogic.h"
#include "directory/CardJson.h"
#include "foundation/CSBase64Text.h"
#include "foundation/CSMd5.h"
#include "foundation/CSServerClock.h"
#include "foundation/DocumentsLayout.h"
#include "foundation/PathUtil.h"
#include "foundation/PictureBounds.h"
#include "foundation/StringUtil.h"
#include "messaging/ContactDirectory.h"
#include "messaging/JobHandlers.h"
#include "messaging/MediaFolders.h"
#include "messaging/OutgoingText.h"
#include "messaging/ReceivedBatch.h"
#include "messaging/ReadReceipts.h"
#include "messaging/SentMessages.h"
#include "records/MsgKinds.h"
#include "store/CSImDB.h"

IncomingChat::IncomingChat(MessagingHost& hostRef, ContactDirectory& contactsRef, MediaFolders& foldersRef,
                           ReadReceipts& readsRef, SentMessages& sentRef, chatcore::IMLogic& logic,
                           CSServerClock& clock)
    : host(hostRef),
      contacts(contactsRef),
      folders(foldersRef),
      reads(readsRef),
      sent(sentRef),
      imLogic(logic),
      serverClock(clock)
{}

void IncomingChat::CompletePicture(MsgInfo& msg)
{
    // The peer names the message and the extension: neither may pick the path.
    const std::string folder =
        DocumentsLayout::ConversationPictFolder(folders.GetPictDir(), msg.roomid, DocumentsLayout::kPreviewFolder);
    createDirectoryPath(folder);
    msg.pictpath = folder + MediaFolders::SafeName(msg.msgid) + "_small." + MediaFolders::SafeExtension(msg.pictext);
    KeepPicture(msg);
}

void IncomingChat::KeepPicture(MsgInfo& msg)
{
    msg.msgdata = replaceAll(replaceAll(msg.msgdata, "\r", ""), "\n", "");
    const std::string bytes = CSBase64Text::Decode(msg.msgdata.data(), msg.msgdata.size());
    // A thumbnail is drawn small: one that announces more is not kept.
    if (!pictureBytesExceed(bytes.data(), bytes.size(), kFacePictureBound))
        writeFileBytes(msg.pictpath, bytes.data(), bytes.size());
    // The message is stored now, its picture once fetched (FetchFile).
    msg.voicepath = contacts.MsgPictPath(msg.picturl);
}

void IncomingChat::CompleteVoice(MsgInfo& msg)
{
    // An address off the file servers is kept, not fetched: the sender picked it.
    const std::string folder = folders.GetVoiceDir();
    if (!contacts.FetchesOnArrival(msg.voiceurl) || folder.empty())
        return;
    std::string name = msg.voiceurl;
    md5HexLower(name);
    // Stored with the path its file will have; the file comes later
    // (FetchFile), and one that cannot be had is asked for again.
    msg.voicepath = folder + name + "." + MediaFolders::SafeExtension(msg.pictext);
}

MsgInfo IncomingChat::FileOf(const MsgInfo& msg)
{
    MsgInfo file;
    file.msgtype = msg.msgtype;
    file.msgid = msg.msgid;
    file.roomid = msg.roomid;
    file.fromuid = msg.fromuid;
    file.voicepath = msg.voicepath;
    file.filesizevalue = msg.filesizevalue;
    const MsgContent content = MsgContentOf(msg.msgtype);
    if (content == MsgContent::Picture)
        file.picturl = msg.picturl;
    else if (content == MsgContent::Voice)
        file.voiceurl = msg.voiceurl;
    else
        file.voicepath.clear();
    return file;
}

void IncomingChat::FetchFile(const MsgInfo& file)
{
    if (file.voicepath.empty())
        return;
    contacts.FetchMsgFile(file, file.picturl.empty() ? file.voiceurl : file.picturl, file.voicepath);
}

std::string IncomingChat::BuildCardJson(MsgInfo& msg)
{
    CardInfo& card = msg.card;
    RoomUserInfo person;
    contacts.FillContactInfo(card.uid, person);
    card.name = person.name;
    card.displayname = person.name;
    // The body keeps the icon address the card came with.
    CardInfo stored = card;
    stored.type = CardJson::KindOf(msg.msgtype) == 1 ? 1 : 0;
    const int uid = static_cast<int>(chatcore::jid::uidNumber(card.uid));
    if (card.icon.empty()) {
        UidAppearInfo appear;
        if (contacts.GetUidAppear(uid, appear))
            card.icon = appear.photourl;
    }
    std::string small;
    if (!card.icon.empty()) {
        small = folders.GetCardIconPath(card.icon);
        // Beside the receive path: the card lands now, its icon once fetched.
        contacts.FetchCardIcon(card.icon, small);
    }
    card.icon_path = small;
    stored.icon_path = small;
    contacts.RequestUidAppear(uid);
    return CardJson::Write(stored);
}

void IncomingChat::RegisterJobs(JobHandlers& jobs)
{
    jobs.OnRecv(RecvWorker::DealSingleChatMsg, [this](MsgInfo& msg) { return DealSingleChatMsg(msg); });
    jobs.OnRecvTexts(RecvWorker::DealSingleChatMsg,
                     [this](std::vector<MsgInfo>& msgs) { return DealSingleChatTexts(msgs); });
    jobs.OnRecv(RecvWorker::DealSingleChatBack, [this](MsgInfo& job) {
        DealSingleChatBack(job.tojid, job.touid, job.msgid);
        return true;
    });
    jobs.OnRecv(RecvWorker::DealRoomChatBack, [this](MsgInfo& job) {
        DealRoomChatBack(job.roomsrv, job.msgid);
        return true;
    });
}

bool IncomingChat::DealSingleChatMsg(MsgInfo& msg)
{
    People people;
    RoomInfo room;
    Prepare(msg, room, people, serverClock.NowText());

    ReceivedSave outcome = ReceivedSave::Stored;
    if (CSImDB* db = host.ImDB()) {
        // The windows show only what history holds.
        if (!db->SaveSingleChatMsg(room, &outcome))
            return false;
    }
    // A duplicate was stored before: it gets its receipt again.
    SendReceipt(room);
    // Asked for once the message is stored and told, a duplicate's again
    // (its file may be missing still).
    const MsgInfo file = FileOf(msg);
    if (Saved(outcome))
        Report(msg, room, true);
    FetchFile(file);
    return true;
}

bool IncomingChat::DealSingleChatTexts(std::vector<MsgInfo>& msgs)
{
    People people;
    // The batch is taken at one moment: its texts share the server time.
    const std::string now = serverClock.NowText();
    return ReceiveBatch(
        msgs, batchRooms, [&](MsgInfo& msg, RoomInfo& room) { Prepare(msg, room, people, now); },
        [&](std::vector<RoomInfo>& rooms, std::vector<ReceivedSave>& outcomes) {
            // The windows show only what history holds.
            if (CSImDB* db = host.ImDB()) {
                if (!db->SaveReceivedSingleChatMsgs(rooms, outcomes))
                    return false;
            } else {
                outcomes.assign(rooms.size(), ReceivedSave::Stored);
            }
            // A duplicate was stored before: it gets its receipt again.
            for (const RoomInfo& room : rooms)
                SendReceipt(room);
            return true;
        },
        [&](size_t i, ReceivedSave, bool updateSession) { Report(msgs[i], batchRooms[i], updateSession); });
}

const RoomUserInfo& IncomingChat::Person(const std::string& uid, People& people)
{
    auto it = people.find(uid);
    if (it == people.end()) {
        RoomUserInfo found;
        contacts.FillContactInfo(uid, found);
        it = people.emplace(uid, std::move(found)).first;
    }
    return it->second;
}

void IncomingChat::Prepare(MsgInfo& msg, RoomInfo& room, People& people, const std::string& now)
{
    // Read while its window is open; the receipt leaves once it is stored.
    bool receiptDue = false;
    if (!msg.isecho && reads.IsRoomActive(msg.roomid)) {
        msg.isread = 1;
        receiptDue = true;
    }

    switch (msg.msgtype) {
    case MSG_SINGLE_PICTURE:
        CompletePicture(msg);
        break;
    case MSG_SINGLE_VOICE:
        CompleteVoice(msg);
        break;
    case MSG_SINGLE_FRIEND_CARD:
    case MSG_SINGLE_MEMBER_CARD:
        msg.msgdata = BuildCardJson(msg);
        break;
    default:
        break;
    }

    const RoomUserInfo& sender = Person(msg.fromuid, people);
    const RoomUserInfo& receiver = Person(msg.touid, people);
    // The conversation is the peer's: the receiver's for an echo of the
    // account's own message. Its member, which only the windows read, is
    // the sender either way.
    const RoomUserInfo& peer = msg.isecho ? receiver : sender;
    if (msg.isecho)
        msg.isread = 1;
    room.roomid = msg.isecho ? msg.touid : msg.fromuid;
    room.roomname = peer.name;
    room.roomheadappear = peer.photourllocalstore;
    room.member = sender;
    msg.sendnick = sender.name;
    room.roomtype = ROOMTYPE_SINGLE;
    room.roomdate = now;
    if (msg.delay != 1)
        msg.msgdate = now;
    room.lastmsg = msg;
    room.lastmsg.tellpeerread = receiptDue ? 1 : 0;
}

void IncomingChat::SendReceipt(const RoomInfo& room)
{
    if (room.lastmsg.tellpeerread == 1)
        imLogic.TellPeerMsgRead(chatcore::jid::bare(room.lastmsg.fromjid), room.lastmsg.msgid);
}

void IncomingChat::Report(MsgInfo& msg, RoomInfo& room, bool updateSession)
{
    if (msg.msgtype == MSG_SINGLE_TEXT) {
        // The last message is the message as stored; only the text differs.
        msg.msgdata = OutgoingText::UnescapeText(msg.msgdata);
        room.lastmsg.msgdata = msg.msgdata;
    }
    // Mostly the same date: formatted once then.
    const bool sameDate = room.lastmsg.msgdate == msg.msgdate;
    msg.msgdate = CSImDB::FormatMsgDate(msg.msgdate);
    room.lastmsg.msgdate = sameDate ? msg.msgdate : CSImDB::FormatMsgDate(room.lastmsg.msgdate);
    msg.unread = room.unread;
    if (updateSession)
        host.SessionAddOrUpdate(room);
    // Both are done with: the event takes them.
    host.RaiseSingleChat(std::move(msg), std::move(room));
}

void IncomingChat::DealSingleChatBack(const std::string& tojid, const std::string& touid, const std::string& msgid)
{
    sent.RemovePendingSent(msgid);
    if (CSImDB* db = host.ImDB())
        db->UpdateMsgState(msgid, MSGSTATE_CONFIRMED);
    host.RaiseSingleChatBack(tojid, touid, msgid);
}

void IncomingChat::DealRoomChatBack(const std::string& roomJid, const std::string& msgid)
{
    sent.RemovePendingSent(msgid);
    if (CSImDB* db = host.ImDB())
        db->UpdateMsgState(msgid, MSGSTATE_CONFIRMED);
    host.RaiseRoomChatBack(chatcore::jid::uid(roomJid), msgid);
}
