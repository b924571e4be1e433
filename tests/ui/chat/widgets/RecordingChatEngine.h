/*
 * Stands in for the chat engine in window tests: most calls a window makes become one line of text
 * in a shared log, and the answers come from public fields the test fills in beforehand. Building
 * the object registers it as the current engine, so it has to exist before a window asks for one
 * and outlive the windows that use it. Sends get an id and a time at once but never enter the
 * stored history. The two free functions at the end build events for a test to hand to the
 * windows; they send nothing themselves.
 */
#pragma once

// A chat engine that records the windows' calls and answers from a stored
// history, for the window behaviours that need no server (file rows, the
// transfer panel, the look of a conversation).
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/CMsgEvents.h"
#include "records/RoomUserOf.h"
#include "ui/chat/logic/ChatEngine.h"

namespace chattest {

class RecordingChatEngine : public ChatEngine {
public:
    // Registers a raw pointer to this object. With two engines alive the later one answers, and
    // destroying either of them leaves no engine registered.
    RecordingChatEngine() { setChatEngine(this); }
    ~RecordingChatEngine() override { setChatEngine(nullptr); }

    SendAnswer SendSingleText(std::string& msgid, double& oleTime, const std::string& to,
                              const std::string& body) override
    {
        return record("SendSingleText", msgid, oleTime, to, body);
    }
    SendAnswer SendSingleEmotion(std::string& msgid, double& oleTime, const std::string& to,
                                 const std::string& name) override
    {
        return record("SendSingleEmotion", msgid, oleTime, to, name);
    }
    SendAnswer SendSinglePict(std::string& msgid, double& oleTime, const std::string& to,
                              const std::string& path) override
    {
        return record("SendSinglePict", msgid, oleTime, to, path);
    }
    // The log gets the byte count, not the bytes, so picture data stays readable in a failed
    // check: 3 bytes to 10002 are logged as "SendSinglePictData 10002 3".
    SendAnswer SendSinglePictData(std::string& msgid, double& oleTime, const std::string& to,
                                  const std::string& bytes) override
    {
        return record("SendSinglePictData", msgid, oleTime, to, std::to_string(bytes.size()));
    }
    // The page number goes into the log only; the lines are picked by pageSize alone. With five
    // stored lines and pageSize 2, the fifth and then the fourth come back and total is 5,
    // whichever page is asked for. A pageSize of zero or less gives an empty list and still
    // answers true.
    bool GetRoomMsgPage(const std::string& roomid, int pageSize, int page, std::list<MsgInfo>& msgs,
                        int& total) override
    {
        calls.push_back("GetRoomMsgPage " + roomid + " " + std::to_string(pageSize) + " " + std::to_string(page));
        msgs.clear();
        // History is stored oldest first; pages come newest first.
        for (auto it = history.rbegin(); it != history.rend() && int(msgs.size()) < pageSize; ++it)
            msgs.push_back(*it);
        total = int(history.size());
        return true;
    }
    // One number for every conversation, whichever id is asked about.
    int UnreadCount(const std::string&) override { return unread; }
    bool GetSessionList(std::list<RoomInfo>& out) override
    {
        out = sessions;
        return true;
    }
    // Never fails: a uid with no card gets a copy of peer. The uid is written after the copy, so
    // the answer carries the uid asked for even when the card was stored without one.
    bool FillContactInfo(const std::string& uid, RoomUserInfo& out) override
    {
        auto it = contacts.find(uid);
        out = it != contacts.end() ? it->second : peer;
        out.uid = uid;
        return true;
    }
    // Unlike FillContactInfo this does not fall back to peer: an unknown uid gives an empty name,
    // which ShownName passes on to ShownPersonName together with the uid.
    std::string KnownName(const std::string& uid) override
    {
        auto it = contacts.find(uid);
        return it != contacts.end() ? it->second.name : std::string();
    }
    std::optional<MsgFileState> ShownMsgFile(const MsgInfo& msg) override
    {
        calls.push_back("ShownMsgFile " + msg.msgid);
        auto it = fileStates.find(msg.msgid);
        // The explicit optional gives both branches a common type; a bare MsgFileState and nullopt
        // would not compile here.
        return it != fileStates.end() ? std::optional<MsgFileState>(it->second) : std::nullopt;
    }
    void OpenPicture(const std::string& msgid) override { calls.push_back("OpenPicture " + msgid); }
    void FetchVoice(const std::string& msgid) override { calls.push_back("FetchVoice " + msgid); }
    std::string ShownName(const std::string& uid) override { return ShownPersonName(KnownName(uid), uid); }
    bool MarkSessionRead(const std::string& roomid) override
    {
        calls.push_back("MarkSessionRead " + roomid);
        return true;
    }
    void PostPeerRead(const std::string& uid) override { calls.push_back("PostPeerRead " + uid); }
    void RemovePeerRead(const std::string& uid) override { calls.push_back("RemovePeerRead " + uid); }
    // The same text for every time, so expected header lines do not depend on the clock or the
    // time zone.
    std::string FormatOleTime(double) override { return "2026-12-13 10:00:00"; }
    // Does not go through record: the id starts with "file", and failSends has no effect on the
    // answer. The number comes from the shared counter, so a file sent after one text is "file2".
    // The unnamed output string is left as the caller passed it.
    SendAnswer SendFile(int chatKind, const std::string& to, const std::string&, const std::string& path,
                        std::string& msgid, std::string&, double& oleTime) override
    {
        msgid = "file" + std::to_string(++counter);
        oleTime = nextTime;
        calls.push_back("SendFile " + std::to_string(chatKind) + " " + to + " " + path);
        return kSendQueued;
    }
    OperationAnswer RecvFile(int chatKind, const std::string& conversation, const std::string& msgid,
                             const std::string& serverAddress, const std::string& transferId,
                             const std::string& fileName) override
    {
        calls.push_back("RecvFile " + std::to_string(chatKind) + " " + conversation + " " + msgid + " " +
                        serverAddress + " " + transferId + " " + fileName);
        return kOperationQueued;
    }
    // Logged like RecvFile, except that the last word is the full target path instead of a file
    // name.
    OperationAnswer RecvFileAs(int chatKind, const std::string& conversation, const std::string& msgid,
                               const std::string& serverAddress, const std::string& transferId,
                               const std::string& path) override
    {
        calls.push_back("RecvFileAs " + std::to_string(chatKind) + " " + conversation + " " + msgid + " " +
                        serverAddress + " " + transferId + " " + path);
        return kOperationQueued;
    }
    OperationAnswer CancelSendFile(const std::string& msgid) override
    {
        calls.push_back("CancelSendFile " + msgid);
        return kOperationQueued;
    }
    OperationAnswer CancelRecvFile(const std::string& msgid) override
    {
        calls.push_back("CancelRecvFile " + msgid);
        return kOperationQueued;
    }
    OperationAnswer RemoveFileTransfer(const std::string& msgid) override
    {
        calls.push_back("RemoveFileTransfer " + msgid);
        return kOperationQueued;
    }
    std::string DefaultReceiveFolder() override { return receiveFolder; }
    // Writes no picture: it logs the size and hands back the path set in cutPictPath, so a test
    // that needs a real file there has to create it.
    std::string GetNewCutPictPath(const std::string& bytes) override
    {
        calls.push_back("GetNewCutPictPath " + std::to_string(bytes.size()));
        return cutPictPath;
    }

    // Room id and server are joined into the single target that record takes, so a line reads
    // "SendRoomText r1 r1@temp hello".
    SendAnswer SendRoomText(std::string& msgid, double& oleTime, const std::string& roomid, const std::string& roomsrv,
                            const std::string& body) override
    {
        return record("SendRoomText", msgid, oleTime, roomid + " " + roomsrv, body);
    }
    SendAnswer SendRoomEmotion(std::string& msgid, double& oleTime, const std::string& roomid,
                               const std::string& roomsrv, const std::string& name) override
    {
        return record("SendRoomEmotion", msgid, oleTime, roomid + " " + roomsrv, name);
    }
    SendAnswer SendRoomPict(std::string& msgid, double& oleTime, const std::string& roomid, const std::string& roomsrv,
                            const std::string& path) override
    {
        return record("SendRoomPict", msgid, oleTime, roomid + " " + roomsrv, path);
    }
    SendAnswer SendRoomPictData(std::string& msgid, double& oleTime, const std::string& roomid,
                                const std::string& roomsrv, const std::string& bytes) override
    {
        return record("SendRoomPictData", msgid, oleTime, roomid + " " + roomsrv, std::to_string(bytes.size()));
    }
    // The brackets make an empty invitation text visible in the log, as a closing "[]".
    OperationAnswer InviteRosterToRoom(const std::string& roomsrv, const std::string& jid,
                                       const std::string& text) override
    {
        return operation("InviteRosterToRoom " + roomsrv + " " + jid + " [" + text + "]");
    }
    OperationAnswer InviteGroupToRoom(const std::string& roomsrv, const std::string& uid,
                                      const std::string& text) override
    {
        return operation("InviteGroupToRoom " + roomsrv + " " + uid + " [" + text + "]");
    }
    OperationAnswer RemoveRoomMember(const std::string& roomsrv, const std::string& jid) override
    {
        return operation("RemoveRoomMember " + roomsrv + " " + jid);
    }
    OperationAnswer ExitRoom(const std::string& roomsrv, const std::string& ownJid) override
    {
        return operation("ExitRoom " + roomsrv + " " + ownJid);
    }
    // The three labels are logged even for empty lists, so a line can read "CreateRoom 5/7 friends
    // a b members outside x:y". The call is logged before failSends is looked at; a refused
    // creation leaves room unchanged and uses up no number.
    bool CreateRoom(RoomInfo& room, std::list<std::string> friends, std::list<std::string> memberIds,
                    std::list<std::pair<std::string, std::string>> outside) override
    {
        std::string call = "CreateRoom " + room.roomorg + "/" + room.roomgrp + " friends";
        for (const std::string& f : friends)
            call += " " + f;
        call += " members";
        for (const std::string& m : memberIds)
            call += " " + m;
        call += " outside";
        for (const auto& o : outside)
            call += " " + o.first + ":" + o.second;
        calls.push_back(call);
        if (failSends)
            return false;
        // The new room is not added to sessions, so GetRoomInfo finds it only after the test puts
        // it there.
        room.roomid = "r" + std::to_string(++counter);
        room.roomsrv = room.roomid + "@temp";
        room.roomname = "新群";
        room.roomtype = 3;
        return true;
    }
    // The first session with the id wins; when there is none, out is left untouched.
    bool GetRoomInfo(const std::string& roomid, RoomInfo& out) override
    {
        for (const RoomInfo& room : sessions) {
            if (room.roomid == roomid) {
                out = room;
                return true;
            }
        }
        return false;
    }
    // The same members for every room. With none set the answer is false, and out is emptied all
    // the same.
    bool GetRoomMembers(const std::string&, std::list<RoomUserInfo>& out) override
    {
        out = roomMembers;
        return !roomMembers.empty();
    }
    // An organisation stored with an empty list answers true; one that was never stored answers
    // false and leaves out as it was.
    bool GetOrgMembers(unsigned orgid, std::list<CmsMemberInfoEx>& out, bool) override
    {
        auto it = orgMembers.find(orgid);
        if (it == orgMembers.end())
            return false;
        out = it->second;
        return true;
    }
    // Any organisation exists, and its root group id is derived from its own: 7 gives 70. Other
    // fields of out keep their values.
    bool GetOrgInfo(unsigned orgid, CmsOrgInfo& out) override
    {
        out.orgid = orgid;
        out.root_grpid = orgid * 10;
        return true;
    }
    int GetFriendState(const std::string& uid) override { return friendUids.count(uid) ? 1 : 0; }
    // Cuts month and day out of a full stamp: "2026-12-13 10:00:00" gives "12-13". A stamp shorter
    // than five characters makes substr throw std::out_of_range.
    std::string GetDisplayTime(const std::string& stamp) override { return stamp.substr(5, 5); }
    SendAnswer SendBulletinText(std::string& msgid, double& oleTime, const std::string& orgid,
                                const std::string& orgName, const std::string& body) override
    {
        return record("SendBulletinText", msgid, oleTime, orgid + " " + orgName, body);
    }
    SendAnswer SendBulletinEmotion(std::string& msgid, double& oleTime, const std::string& orgid,
                                   const std::string& orgName, const std::string& name) override
    {
        return record("SendBulletinEmotion", msgid, oleTime, orgid + " " + orgName, name);
    }
    SendAnswer SendBulletinPict(std::string& msgid, double& oleTime, const std::string& orgid,
                                const std::string& orgName, const std::string& path) override
    {
        return record("SendBulletinPict", msgid, oleTime, orgid + " " + orgName, path);
    }
    SendAnswer SendBulletinPictData(std::string& msgid, double& oleTime, const std::string& orgid,
                                    const std::string& orgName, const std::string& bytes) override
    {
        return record("SendBulletinPictData", msgid, oleTime, orgid + " " + orgName, std::to_string(bytes.size()));
    }
    // Organisation "7" gives "bulletin7"; an empty id is refused and roomid stays as it was.
    bool MakeBulletinRoomId(const std::string& orgid, std::string& roomid) override
    {
        if (orgid.empty())
            return false;
        roomid = "bulletin" + orgid;
        return true;
    }
    // Answers queued even when failSends is set, and takes no message number.
    SendAnswer ClearBulletinUnread(const std::string& orgid, const std::string& orgName) override
    {
        calls.push_back("ClearBulletinUnread " + orgid + " " + orgName);
        return kSendQueued;
    }

    // Counts the logged calls that begin with prefix. "SendSinglePict" also counts
    // SendSinglePictData lines, so end the prefix with a space to count one method only. An empty
    // prefix counts every line.
    int countOf(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }

    // Oldest call first. Plain lookups such as KnownName, GetRoomInfo and UnreadCount leave no
    // line, and nothing here clears the log between steps of a test.
    std::vector<std::string> calls;
    std::list<MsgInfo> history;
    std::list<RoomInfo> sessions;
    RoomUserInfo peer;
    // Stays as set: MarkSessionRead is logged but does not lower it.
    int unread = 0;
    // Given to every send and not advanced, so consecutive messages share one time unless the test
    // changes it.
    double nextTime = 46000.5;
    std::string receiveFolder = "/tmp/接收";
    std::string cutPictPath = "/tmp/cut.png";
    // Turns the answers of record and operation to offline and makes CreateRoom fail. File
    // transfers and ClearBulletinUnread ignore it.
    bool failSends = false;
    // Members by uid: the contact card FillContactInfo gives.
    std::map<std::string, RoomUserInfo> contacts;
    std::list<RoomUserInfo> roomMembers;
    std::map<unsigned, std::list<CmsMemberInfoEx>> orgMembers;
    std::set<std::string> friendUids;
    // The stored state of a message's file that ShownMsgFile gives; none for others.
    std::map<std::string, MsgFileState> fileStates;

private:
    // Id and time are filled in and the call is logged before the answer is chosen, so a send
    // answered as offline still has an id and still uses up a number.
    SendAnswer record(const char* what, std::string& msgid, double& oleTime, const std::string& to,
                      const std::string& body)
    {
        msgid = "m" + std::to_string(++counter);
        oleTime = nextTime;
        calls.push_back(std::string(what) + " " + to + " " + body);
        return failSends ? kSendOffline : kSendQueued;
    }
    OperationAnswer operation(const std::string& call)
    {
        calls.push_back(call);
        return failSends ? kOperationOffline : kOperationQueued;
    }
    // Shared by messages, files and rooms and raised before use, so numbers start at 1 and none
    // repeats: a text, a file and a room in that order get m1, file2 and r3.
    int counter = 0;
};

// The directory names the person of the uid: the engine knows him as `name`
// from now on, and the event telling the windows comes with the reference
// a receiving slot is handed.
inline CMsgPersonNamed* namedNow(RecordingChatEngine& engine, const std::string& uid, const std::string& name)
{
    RoomUserInfo named;
    named.name = name;
    // Stored before the event exists, so a window that handles the event and asks KnownName gets
    // the new name. The whole card is replaced, and anything else an earlier card held for this
    // uid is lost.
    engine.contacts[uid] = named;
    auto* event = new CMsgPersonNamed;
    event->uid = uid;
    event->name = name;
    event->AddRef();
    return event;
}

// A received message's file in a new state, as the engine tells it (with no
// reference taken: a broadcast or a test adds the ones it hands out).
inline CMsgMsgFile* fileTold(int msgtype, const std::string& roomid, const std::string& msgid, const std::string& path,
                             MsgFileState state)
{
    // The engine's fileStates is not touched. A test whose window will ask ShownMsgFile again has
    // to store the same state there too.
    auto* event = new CMsgMsgFile;
    event->msgtype = msgtype;
    event->roomid = roomid;
    event->msgid = msgid;
    event->path = path;
    event->state = state;
    return event;
}

}  // namespace chattest
