#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/CppSQLite3.h"
#include "records/MsgInfo.h"
#include "records/RoomInfo.h"
#include "records/RoomUserInfo.h"
#include "records/RoomUserList.h"
#include "store/CSStoreFrame.h"
#include "store/MsgFileRow.h"
#include "store/ReceivedSave.h"

// What storing a room's member list found (CSImDB::SyncRoomUsers).
struct RoomUsersSynced {
    // The room's state before the list, which makes it RoomState::Active;
    // RoomState::None when the room has no row.
    RoomState previousState = RoomState::None;
    // The room's messages a history counts, and the unread ones of them.
    int shownCount = 0;
    int unreadCount = 0;
    // The room had a stored name nobody chose, kept over the proposed one.
    bool storedNameKept = false;
};

// What storing a member's entry into a room found (CSImDB::SaveUserEntered,
// CSImDB::SaveUserEnteredOrAddRoom).
struct RoomEntrySaved {
    // The room had a row before the entry. Without one SaveUserEntered stores
    // only the notice (the room's members are to be asked for), and
    // SaveUserEnteredOrAddRoom adds the row.
    bool roomKnown = false;
    // The room's messages a history counts (SaveUserEntered into a known
    // room only), and the unread ones of them.
    int shownCount = 0;
    int unreadCount = 0;
};

// The per-account message database im.db: conversations (LumoRoom), room
// members (LumoRoomUser) and messages (LumoMsgTable). One instance per process,
// reached through imDB; Init binds it to an account.
//
// Every operation runs on the caller's thread and returns false (or leaves its
// out-values as filled so far) when SQLite refuses a statement; nothing
// throws out of a public operation except where noted on the member helpers.
// All values travel as bound parameters; text columns hold UTF-8.
//
// Locking: every operation holds the connection lock for its whole run, so a
// compound operation and its transaction are never interleaved with another
// thread's statements. Init takes it before the frame's mutex.
//
// A compound operation runs in one transaction (joining the caller's when one
// is open) and rolls back and returns false when a step fails. A message
// whose msgid is stored already is not an error there: the save carries on
// without inserting it.
//
// The connection-helper members take the connection and a code page first,
// as the compound operations call them; they always run on the store's own
// connection, and the code page has no effect (text is UTF-8 throughout).
class CSImDB : public CSStoreFrame {
public:
    CSImDB();
    ~CSImDB() override;
    CSImDB(const CSImDB&) = delete;
    CSImDB& operator=(const CSImDB&) = delete;

    // --- file, schema and upgrades ---
    // GetDbFolder, DbFileExists and ClearTable come from the frame.
    bool Init(std::string id);
    bool CreateTables() override;
    bool CreateRoomTable(CppSQLite3DB* db, int codePage);
    bool CreateRoomUserTable(CppSQLite3DB* db, int codePage);
    bool CreateMsgTable(CppSQLite3DB* db, int codePage);
    bool CreateMsgDealTable(CppSQLite3DB* db, int codePage);
    void CreateShownCount(CppSQLite3DB& db);

    // --- message rows: storing, pages and look-ups ---
    bool InsertMsg(const MsgInfo* msg);
    // Writes the whole row of the message's msgid over the stored one, or
    // inserts it when there is none.
    bool InsertOrUpdateMsg(const MsgInfo* msg);
    bool SelectRoomMsgPage(std::string roomid, int pageSize, int page, std::list<MsgInfo>* msgs, int* total);
    bool CountRoomMsgRows(CppSQLite3DB& db, int codePage, std::string roomid, int* count);
    // The conversation's messages a history counts (CountsInHistory,
    // records/MsgKinds.h): notices left out.
    bool CountShownRoomMsgs(const std::string& roomid, int* count);
    // A page of the rows a history shows (ShownInHistory), newest first:
    // notices and voice messages take no place in it, so a page of n holds
    // the newest n a reader can see.
    bool SelectShownRoomMsgPage(const std::string& roomid, int pageSize, int page, std::list<MsgInfo>& msgs);
    bool SelectMsgById(const std::string& msgid, MsgInfo& msg);
    // Received messages' files by local path (LumoMsgFile): the row written
    // whole, its state alone, one row (false when there is none), and
    // those neither there nor too large. Only a path is kept as a path: a
    // row whose path is none (isLocalPath) is refused, and read as absent.
    bool SaveMsgFile(const MsgFileRow& row);
    bool SetMsgFileState(const std::string& path, MsgFileState state);
    bool SelectMsgFile(const std::string& path, MsgFileRow& row);
    bool SelectUnfetchedMsgFiles(std::list<MsgFileRow>& rows);
    bool DeleteRoomMsgs(std::string roomid);
    bool CountRoomMsgs(std::string roomid, int* count);
    bool SelectRoomMsgsOldestFirst(std::string roomid, int pageSize, int page, std::list<MsgInfo>* msgs);
    bool CountPeerMsgs(std::string jid, int* count);
    bool SelectPeerMsgPage(std::string jid, int pageSize, int page, std::list<MsgInfo>* msgs);
    bool SelectPeerMsgPageNewestFirst(std::string jid, int pageSize, int page, std::list<MsgInfo>* msgs);
    bool DeletePeerMsgs(std::string jid);
    bool SelectMsgByPictPath(std::string pictpath, MsgInfo* msg);

    // --- message rows: state, unread counts and deletion ---
    bool UpdateMsgState(std::string msgid, int msgstate);
    // The account's own messages stored as being sent (MSGSTATE_SENDING),
    // but for a room's kept-back ones, oldest first.
    bool SelectOwnSending(const std::string& ownUid, std::list<MsgInfo>& msgs);
    bool SetRoomRead(std::string roomid);
    // Marks read only the room's messages stored up to row `upto` (taken with
    // NewestMsgRow when the user saw the conversation), so a text stored
    // since stays unread; the room's unread becomes the count of those left,
    // given back in *unread.
    bool SetRoomRead(std::string roomid, long long upto, int* unread);
    // The row number of the newest stored message, 0 when there is none.
    // Rows are numbered upward as they are stored and nothing renumbers them,
    // so a message stored later has a higher number (unless the newest rows
    // were deleted in between).
    bool NewestMsgRow(long long* rowid);
    // Deletes the room's rows and the picture and voice files of its messages;
    // only files inside the account's own folder are removed.
    bool DeleteRoomWithFiles(std::string roomid);
    bool SaveOwnMsg(MsgInfo* msg);
    bool DeleteMsg(std::string msgid);
    bool UpdatePictUrl(std::string msgid, std::string picturl);
    bool UpdatePictPath(std::string msgid, std::string pictpath);
    bool UpdateVoicePath(std::string msgid, std::string voicepath);
    bool CountRoomUndelayedUnread(std::string roomid, int* count);
    bool CountPeerUndelayedUnread(std::string fromjid, int* count);
    bool CountRoomDelayedUnread(std::string roomid, int* count);
    bool DeleteRoomPeerMsgs(std::string roomid, std::string uid);
    bool SelectDelayedMsgPage(std::string roomid, int pageSize, int page, std::list<MsgInfo>* msgs);
    bool DeleteMsgInRoom(CppSQLite3DB& db, int codePage, std::string roomid, std::string msgid);

    // --- conversation rows ---
    bool UpdateRoomState(std::string roomid, RoomState roomstate);
    bool UpdateRoom(std::string roomid, RoomInfo room);
    bool UpdateRoomName(std::string roomid, std::string roomname);
    bool SetRoomTop(std::string roomid, int top, std::string topdate);
    // Appends the room's picture messages (MsgContent::Picture) to pictures,
    // then deletes the room row, its members and its messages. `stillNamed`,
    // when given, gets each path and address of those pictures (pictpath,
    // voicepath, picturl) that a picture message left afterwards names too.
    bool DeleteRoomAll(std::string roomid, std::list<MsgInfo>& pictures, std::set<std::string>* stillNamed = nullptr);
    bool InsertRoomWithUsers(RoomInfo& room, std::list<RoomUserInfo>& users);
    bool InsertRoom(RoomInfo room);
    bool SelectRoom(std::string roomid, RoomInfo& room);
    bool RoomExists(std::string roomid, bool* exists);
    bool SelectActiveRooms(std::list<RoomInfo>& rooms, std::string defaultHead = std::string());
    bool SelectRoomsByHide(std::list<RoomInfo>& rooms, int hide);
    bool SelectRecentRooms(std::list<RoomInfo>& rooms, int pageSize, int page);
    bool DeleteRoom(std::string roomid);
    bool UpdateRoomSrv(std::string roomid, std::string roomsrv);
    bool UpdateRoomNameDateSrv(std::string roomid, std::string roomname, std::string roomdate, std::string roomsrv);
    bool UpdateRoomDate(std::string roomid, std::string roomdate);
    bool SetRoomHide(std::string roomid, int hide);
    bool AddOrTouchRoom(RoomInfo& room, int* outcome);
    bool AddOrRefreshRoom(std::string roomid, std::string roomname, RoomInfo& room);

    // --- incoming room traffic ---
    bool MergeRoom(RoomInfo& room);
    // duplicate (when given): 1 when the room already holds a message of
    // that id (nothing written), else 0.
    bool SaveMsgToRoom(RoomInfo& room, MsgInfo& msg, int* duplicate = nullptr);
    bool RefreshRoomUnread(RoomInfo& room);
    bool RenameRoom(std::string roomid, std::string name);
    bool SelectCachedMsgs(std::string roomid, std::list<MsgInfo>& msgs);

    // --- chat saves, room pages and read receipts ---
    // The account's own message (room.lastmsg) in its conversation: stored
    // without a duplicate test (a one-to-one file offer takes no history
    // row), the conversation read (room.unread 0) and dated room.roomdate,
    // its row added (RoomState::Active) when there is none; a room's member
    // row of room.member added when it has none.
    bool SaveOwnSingleChatMsg(RoomInfo& room);

    // The received saves store each message as a batch of one message or
    // of many: each message is decided against its conversation as the
    // messages before it left it (ReceivedSaveOf, store/ReceivedSave.h), and
    // each conversation row is written once, with its last message's values.
    // A stored message's record gets the conversation's unread count after
    // it, as the file's count keeps it.
    //
    // A received one-to-one message (room.lastmsg, its delay flag in it)
    // with its conversation: *outcome Duplicate (its msgid stored in the
    // conversation already, nothing written) or Stored. False, nothing
    // written and *outcome as it was, when a step fails.
    bool SaveSingleChatMsg(RoomInfo& room, ReceivedSave* outcome);
    // A received room message with its room: *outcome what became of it.
    // Stored or SenderUnknown: room.unread, room.roomname (the stored one) and
    // room.roomstate as the save left them; RoomAdded: room.roomstate
    // RoomState::FirstSeen; Duplicate: room as it was. False, nothing
    // written and *outcome as it was, when a step fails.
    bool SaveRoomChatMsg(RoomInfo& room, ReceivedSave* outcome);
    // Received one-to-one messages, each with its conversation as
    // SaveSingleChatMsg takes it, in one transaction; outcomes[i] and
    // rooms[i] as SaveSingleChatMsg gives them back. False, nothing written,
    // nothing given back and outcomes empty, when a step fails.
    bool SaveReceivedSingleChatMsgs(std::vector<RoomInfo>& rooms, std::vector<ReceivedSave>& outcomes);
    // Received room messages, each with its room as SaveRoomChatMsg takes it,
    // in one transaction; outcomes[i] and rooms[i] as SaveRoomChatMsg gives
    // them back. False, nothing written, nothing given back and outcomes
    // empty, when a step fails.
    bool SaveReceivedRoomChatMsgs(std::vector<RoomInfo>& rooms, std::vector<ReceivedSave>& outcomes);
    bool SelectRoomsWithLastMsg(std::list<RoomInfo>& rooms);
    bool SelectAllRooms(CppSQLite3DB& db, int codePage, std::list<RoomInfo>& rooms);
    bool SelectRoomPage(std::list<RoomInfo>* rooms, int roomtype, int pageSize, int page, const std::string& since);
    // A peer read receipt->msgid, when it is an own message to him in his
    // conversation (receipt->roomid, receipt->fromuid): it becomes confirmed, and so does every
    // earlier message of the conversation to him (tellpeerread 1 as well)
    // except the failed ones (MSGSTATE_TIMEOUT), which a read says nothing of.
    bool UpdateReadReceipt(MsgInfo* receipt);
    bool HasUnreportedMsgs(const std::string& peer, std::string& newestMsgid, bool* found);
    bool SetPeerRead(const std::string& peer, const std::string& msgid);
    bool UpdateRoomNat(const std::string& roomid, int nat);
    // mode 1 (kSetFileUp): fileup := value; mode 2 (kSetFileDown): filedown
    // := value (kFileDownDone, kFileDownFailed) and filestore := path.
    static constexpr int kSetFileUp = 1;
    static constexpr int kSetFileDown = 2;
    static constexpr int kFileDownDone = 1;
    static constexpr int kFileDownFailed = 2;  // the download left no file
    bool UpdateFileState(const std::string& roomid, const std::string& msgid, const std::string& filestore, int mode,
                         int value);
    bool CountActiveRooms(int* count);
    bool CountActiveRoomRows(CppSQLite3DB& db, int codePage, int* count);
    bool SaveMsgAndRefreshRoom(RoomInfo& room);

    // --- room members ---
    // Replaces the room's member rows with the list (none replaced when one
    // cannot be stored) and makes the room active. room comes with the
    // proposed name and goes back as the stored row: its name the one a user
    // chose, else the stored one, else the proposed one (now stored), and,
    // when the room has unread messages, its newest one as room.lastmsg.
    bool SyncRoomUsers(RoomUserList& list, RoomInfo& room, RoomUsersSynced& synced);
    bool SelectRoomUsers(std::string roomid, std::list<RoomUserInfo>& users);
    // The rooms that list the uid among their members, each once.
    bool SelectRoomsOfMember(std::string uid, std::list<std::string>& roomids);
    // keyKind 0: key is the member's uid; 1: its jid.
    bool DeleteRoomUser(std::string roomid, std::string key, int keyKind);
    bool SaveUserEntered(RoomInfo& room, RoomEntrySaved& saved);
    bool SaveUserEnteredOrAddRoom(RoomInfo& room, RoomEntrySaved& saved);
    bool RefreshRoomName(std::string roomid, RoomInfo& room);
    bool InsertRoomUser(RoomUserInfo user);
    bool InsertRoomUsers(RoomUserList list);
    bool SelectRoomUser(std::string roomid, std::string key, int keyKind, RoomUserInfo& user);
    bool LoadRoomUserByUid(CppSQLite3DB& db, int codePage, std::string roomid, std::string uid, RoomUserInfo& user);
    bool UpdateRoomUserName(std::string roomid, std::string key, std::string name, int keyKind);
    // The name with its pinyin keys, in one statement: the keys order every
    // member list, so a name changed alone leaves its row out of place.
    bool RenameRoomUser(std::string roomid, std::string key, int keyKind, std::string name, std::string pyqname,
                        std::string pyfname);
    bool UpdateRoomUserState(std::string roomid, std::string key, int keyKind, int state);
    bool UpdateRoomUserAffiliation(std::string roomid, std::string key, int keyKind, std::string affiliation);
    bool ClearRoomUsers(std::string roomid);
    bool SaveRoomStateAndUser(RoomInfo& room, int flag);

    // --- connection helpers on LumoMsgTable ---
    bool InsertMsgRow(CppSQLite3DB& db, int codePage, const MsgInfo* msg);
    bool MsgExistsInRoom(CppSQLite3DB& db, int codePage, std::string roomid, std::string msgid, int* found);
    bool SelectRoomSummaryPage(CppSQLite3DB& db, int codePage, std::string roomid, int pageSize, int page,
                               std::list<MsgInfo>& msgs);
    bool CountUnreadShownMsgs(CppSQLite3DB& db, int codePage, std::string roomid, int* count);
    bool CountShownMsgs(CppSQLite3DB& db, int codePage, std::string roomid, int* count);
    bool CountRoomUnread(CppSQLite3DB& db, int codePage, std::string roomid, int* count);
    bool MarkRoomMsgsRead(CppSQLite3DB& db, int codePage, std::string roomid);
    bool MarkRoomMsgsReadUpTo(CppSQLite3DB& db, int codePage, std::string roomid, long long upto);
    bool SelectRoomPictMsgs(CppSQLite3DB& db, int codePage, std::string roomid, std::list<MsgInfo>& msgs);
    bool DeleteRoomMsgRows(CppSQLite3DB& db, int codePage, std::string roomid);

    // --- connection helpers on LumoRoom ---
    bool HasRoom(CppSQLite3DB& db, int codePage, std::string roomid, bool* exists);
    bool LoadRoom(CppSQLite3DB& db, int codePage, std::string roomid, std::string* roomname, RoomInfo& room);
    bool AddRoom(CppSQLite3DB& db, int codePage, const RoomInfo& room);
    bool UpdateRoomDateUnread(CppSQLite3DB& db, int codePage, std::string roomid, std::string roomdate, int unread);
    bool UpdateRoomNameDateUnread(CppSQLite3DB& db, int codePage, std::string roomid, std::string roomname,
                                  std::string roomdate, int unread);
    bool UpdateRoomHeadAppear(CppSQLite3DB& db, int codePage, std::string roomid, std::string roomheadappear);
    bool SetRoomNat(CppSQLite3DB& db, int codePage, std::string roomid, int nat);
    bool SetRoomName(CppSQLite3DB& db, int codePage, std::string roomid, const std::string& roomname);
    bool SetRoomState(CppSQLite3DB& db, int codePage, std::string roomid, RoomState roomstate);
    bool SetRoomNameUpdated(CppSQLite3DB& db, int codePage, std::string roomid, int updatedroomname);
    bool UpdateRoomSrvState(CppSQLite3DB& db, int codePage, std::string roomid, std::string roomsrv);
    bool ClearRoomUnread(CppSQLite3DB& db, int codePage, std::string roomid);
    bool SetRoomUnread(CppSQLite3DB& db, int codePage, std::string roomid, int unread);
    bool DeleteRoomRow(CppSQLite3DB& db, int codePage, std::string roomid);

    // --- connection helpers on LumoRoomUser ---
    // These three throw CppSQLite3Exception on failure, to their caller.
    // AddRoomUsers writes the list in one transaction, rolled back on failure.
    bool AddRoomUsers(CppSQLite3DB& db, int codePage, std::list<RoomUserInfo>& users);
    bool DeleteRoomUserRows(CppSQLite3DB& db, int codePage, std::string roomid);
    void DeleteRoomUsers(CppSQLite3DB& db, int codePage, std::string roomid);
    bool LoadRoomUsers(CppSQLite3DB& db, int codePage, std::string roomid, std::list<RoomUserInfo>& users);
    bool HasRoomUser(CppSQLite3DB& db, int codePage, std::string roomid, std::string key, int keyKind, bool* found);
    bool AddRoomUser(CppSQLite3DB& db, int codePage, RoomUserInfo& user);

    // "2014-03-05T09:10:11.123Z" -> "2014-03-05 09:10:11"; text without "T"
    // comes back unchanged.
    static std::string FormatMsgDate(std::string text);

private:
    using Hold = std::lock_guard<std::recursive_mutex>;

    // The automatic room name: the names of the first three members in pinyin
    // order ("A,C" from A, "", C, D), written to the row.
    std::string SetAutoRoomName(const std::string& roomid);
    // The stored row of the room, its name made automatic unless a user named it.
    void ReloadRoom(const std::string& roomid, RoomInfo& room);
    // The room's newest shown message as room.lastmsg (unchanged when it has none).
    void LoadNewestMsg(RoomInfo& room);
    // True when room.lastmsg is stored already; *duplicate (when given) tells it.
    // Throws when the look-up fails.
    bool MsgAlreadyStored(const RoomInfo& room, int* duplicate);
    // Step of a compound save: inserts the message unless its msgid is stored
    // already (the expected duplicate); throws on any other failure.
    void InsertNewMsg(const MsgInfo& msg);
    // Step: adds the member unless the room has a row of its jid; throws on failure.
    void AddNewRoomUser(RoomUserInfo& user);
    // Every received save, of one message or a batch, one-to-one or room
    // messages, in one transaction.
    bool SaveReceived(std::vector<RoomInfo>& rooms, std::vector<ReceivedSave>& outcomes, bool roomChat);
    // The batch of one.
    bool SaveReceivedOne(RoomInfo& room, ReceivedSave* outcome, bool roomChat);
    // The two room-entry saves; mayAddRoom inserts an unknown room as
    // RoomState::Entered.
    bool SaveEntry(RoomInfo& room, RoomEntrySaved& saved, bool mayAddRoom);
    // Removes a file the store names, but only inside the account's folder.
    void DeleteAccountFile(const std::string& path);
    CppSQLite3Statement& Prepare(const std::string& sql);
    // One statement under the connection lock.
    template <class... A>
    bool Exec(const std::string& sql, const A&... values);
    template <class... A>
    bool Count(const std::string& sql, int* count, const A&... values);
    void CloseConnection();

    CppSQLite3DB db;

    // Held by every operation for its whole run, and across each transaction.
    std::recursive_mutex connLock;
    // Prepared statements of the open connection, keyed by their text.
    std::map<std::string, std::unique_ptr<CppSQLite3Statement>> statements;
};

// The process-wide store.
extern CSImDB* imDB;
