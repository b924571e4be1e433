/*
 * Decides which engine the chat windows talk to and adapts the work engine to the interface they
 * use. A window calls chatEngine() and gets the engine set by setChatEngine, or else one
 * EngineChat wrapped around CSLMWork. Many entries only pass their arguments on. The others add a
 * step of their own: a size limit on picture bytes, an offline check before room operations, the
 * sum of two unread counts, the choice of receive folder, or the writing of a screenshot.
 * EngineChat holds nothing but the engine pointer, so its entries share no other state.
 */
#include "ui/chat/logic/ChatEngine.h"

#include <QDir>
#include <QSaveFile>
#include <QUuid>

#include <limits>

#include "engine/CSLMWork.h"
#include "engine/CSUserSetting.h"
#include "store/CSImDB.h"

namespace {
// Null means the process's engine. The pointer is read and written without a lock, so set it
// before other threads call chatEngine().
ChatEngine* chosenEngine = nullptr;
}

ChatEngine* chatEngine()
{
    if (chosenEngine)
        return chosenEngine;
    // Built by the first call that gets this far, so a test that sets its own engine beforehand
    // does not reach CSLMWork::GetInstance() from here. The instance is fetched once and kept for
    // the rest of the process.
    static EngineChat processEngine(CSLMWork::GetInstance());
    return &processEngine;
}

// Takes effect at the next chatEngine() call; a pointer fetched earlier still leads to the former
// engine.
void setChatEngine(ChatEngine* engine)
{
    chosenEngine = engine;
}

// The entries call through this pointer without checking it, so work must not be null and must
// outlive this object.
EngineChat::EngineChat(CSLMWork* work) : engine(work)
{}

SendAnswer EngineChat::SendSingleText(std::string& msgid, double& oleTime, const std::string& to,
                                      const std::string& body)
{
    return engine->SendSingleText(msgid, oleTime, to, body);
}

SendAnswer EngineChat::SendSingleEmotion(std::string& msgid, double& oleTime, const std::string& to,
                                         const std::string& name)
{
    return engine->SendSingleEmotion(msgid, oleTime, to, name);
}

SendAnswer EngineChat::SendSinglePict(std::string& msgid, double& oleTime, const std::string& to,
                                      const std::string& path)
{
    return engine->SendSinglePict(msgid, oleTime, to, path);
}

SendAnswer EngineChat::SendSinglePictData(std::string& msgid, double& oleTime, const std::string& to,
                                          const std::string& bytes)
{
    // The engine takes the length as an int. 2147483647 bytes still pass; one more is refused
    // here, before the cast could turn the length negative. msgid and oleTime are then left as the
    // caller had them.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return kSendPictureTooLarge;
    return engine->SendSinglePictData(msgid, oleTime, to, bytes.data(), static_cast<int>(bytes.size()));
}

bool EngineChat::GetRoomMsgPage(const std::string& roomid, int pageSize, int page, std::list<MsgInfo>& msgs, int& total)
{
    return engine->GetRoomMsgPage(roomid, pageSize, page, msgs, total);
}

int EngineChat::UnreadCount(const std::string& roomid)
{
    CSImDB* db = engine->MessagingServices().ImDB();
    // Without a message database the answer is 0, which a caller cannot tell from a conversation
    // with nothing unread.
    if (!db)
        return 0;
    // The store counts undelayed and delayed messages separately, and the window wants one number:
    // 3 live and 2 delayed give 5. Both start at 0 so that a count the store does not fill in adds
    // nothing.
    int live = 0;
    int delayed = 0;
    db->CountRoomUndelayedUnread(roomid, &live);
    db->CountRoomDelayedUnread(roomid, &delayed);
    return live + delayed;
}

bool EngineChat::GetSessionList(std::list<RoomInfo>& out)
{
    return engine->GetSessionList(out);
}

bool EngineChat::FillContactInfo(const std::string& uid, RoomUserInfo& out)
{
    return engine->FillContactInfo(uid, out);
}

std::string EngineChat::KnownName(const std::string& uid)
{
    return engine->KnownName(uid);
}

std::optional<MsgFileState> EngineChat::ShownMsgFile(const MsgInfo& msg)
{
    return engine->ShownMsgFile(msg);
}

void EngineChat::OpenPicture(const std::string& msgid)
{
    engine->ViewBigPict(msgid);
}

void EngineChat::FetchVoice(const std::string& msgid)
{
    engine->FetchVoiceMsg(msgid);
}

std::string EngineChat::ShownName(const std::string& uid)
{
    return engine->ShownName(uid);
}

bool EngineChat::MarkSessionRead(const std::string& roomid)
{
    return engine->MarkSessionRead(roomid);
}

void EngineChat::PostPeerRead(const std::string& uid)
{
    engine->PostPeerRead(uid);
}

void EngineChat::RemovePeerRead(const std::string& uid)
{
    engine->RemovePeerRead(uid);
}

std::string EngineChat::FormatOleTime(double oleTime)
{
    return engine->FormatOleTime(oleTime);
}

SendAnswer EngineChat::SendFile(int chatKind, const std::string& to, const std::string& conversation,
                                const std::string& path, std::string& msgid, std::string& text, double& oleTime)
{
    // The engine wants these in another order than this entry. conversation, path and to are all
    // const strings, so the compiler would not notice two of them swapped.
    return engine->SendFile(chatKind, conversation, msgid, path, to, text, oleTime);
}

// The window shows an accepted file at the user's receive folder; the file
// goes there, or into the engine's own folder when the user chose none.
OperationAnswer EngineChat::RecvFile(int chatKind, const std::string& conversation, const std::string& msgid,
                                     const std::string& serverAddress, const std::string& transferId,
                                     const std::string& fileName)
{
    // Asked for again with each accepted file, so no folder is remembered between calls.
    const std::string folder = UserReceiveFolder();
    if (folder.empty())
        return engine->RecvFile(chatKind, conversation, msgid, serverAddress, transferId, fileName);
    return engine->RecvFileToFolder(chatKind, conversation, msgid, serverAddress, transferId, fileName, folder);
}

// The caller names the whole target path here, so the user's receive folder is not consulted.
OperationAnswer EngineChat::RecvFileAs(int chatKind, const std::string& conversation, const std::string& msgid,
                                       const std::string& serverAddress, const std::string& transferId,
                                       const std::string& path)
{
    return engine->RecvFileAs(chatKind, conversation, msgid, serverAddress, transferId, path);
}

OperationAnswer EngineChat::CancelSendFile(const std::string& msgid)
{
    // Nothing comes back from this call, so the answer means only that the request was passed on,
    // not that a transfer with this msgid existed. CancelRecvFile answers the same way.
    engine->CancelSendFile(msgid);
    return kOperationQueued;
}

OperationAnswer EngineChat::CancelRecvFile(const std::string& msgid)
{
    engine->CancelRecvFile(msgid);
    return kOperationQueued;
}

OperationAnswer EngineChat::RemoveFileTransfer(const std::string& msgid)
{
    // Unlike the two cancels, the engine reports a result here, and false becomes
    // kOperationNoTransfer.
    return engine->RemoveFileTransfer(msgid) ? kOperationQueued : kOperationNoTransfer;
}

std::string EngineChat::UserReceiveFolder()
{
    std::string folder;
    // With no settings object the folder stays empty, and both callers treat that like a user who
    // chose none.
    if (CSUserSetting* settings = CSUserSetting::GetInstance())
        settings->GetDefaultFolder(folder);
    return folder;
}

// Has to make the same choice as RecvFile, or the window would show one folder while the file
// lands in another.
std::string EngineChat::DefaultReceiveFolder()
{
    const std::string folder = UserReceiveFolder();
    return folder.empty() ? engine->GetFileDir() : folder;
}

std::string EngineChat::GetNewCutPictPath(const std::string& bytes)
{
    // Comes before the path is asked for, because QSaveFile does not create a missing folder.
    engine->CreateCutPictDir();
    const QString folder = QString::fromStdString(engine->GetCutPictDir());
    if (folder.isEmpty())
        return std::string();
    // A fresh UUID makes each name new, so a screenshot does not replace an earlier one: 36
    // characters and ".png".
    const QString path =
        QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png"));
    // QSaveFile writes to a temporary file and gives it its final name only in commit(). The order
    // of the tests matters: commit() is reached only after every byte was written, and on an early
    // return the temporary file is discarded, so no partial picture appears under the path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
        !file.commit())
        return std::string();
    return path.toStdString();
}

SendAnswer EngineChat::SendRoomText(std::string& msgid, double& oleTime, const std::string& roomid,
                                    const std::string& roomsrv, const std::string& body)
{
    return engine->SendRoomText(msgid, oleTime, roomid, roomsrv, body);
}

SendAnswer EngineChat::SendRoomEmotion(std::string& msgid, double& oleTime, const std::string& roomid,
                                       const std::string& roomsrv, const std::string& name)
{
    return engine->SendRoomEmotion(msgid, oleTime, roomid, roomsrv, name);
}

SendAnswer EngineChat::SendRoomPict(std::string& msgid, double& oleTime, const std::string& roomid,
                                    const std::string& roomsrv, const std::string& path)
{
    return engine->SendRoomPict(msgid, oleTime, roomid, roomsrv, path);
}

SendAnswer EngineChat::SendRoomPictData(std::string& msgid, double& oleTime, const std::string& roomid,
                                        const std::string& roomsrv, const std::string& bytes)
{
    // The same int limit as in SendSinglePictData, checked before the length is narrowed.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return kSendPictureTooLarge;
    return engine->SendRoomPictData(msgid, oleTime, roomid, roomsrv, bytes.data(), int(bytes.size()));
}

// The engine's room operations queue their job whatever the connection;
// while offline the windows are told so instead, and nothing is queued.
OperationAnswer EngineChat::InviteRosterToRoom(const std::string& roomsrv, const std::string& jid,
                                               const std::string& text)
{
    // Tells the state at this moment only. kOperationQueued below means the job was handed over,
    // not that the invitation arrived.
    if (engine->IsOffline())
        return kOperationOffline;
    engine->InviteRosterToRoom(roomsrv, jid, text);
    return kOperationQueued;
}

OperationAnswer EngineChat::InviteGroupToRoom(const std::string& roomsrv, const std::string& uid,
                                              const std::string& text)
{
    if (engine->IsOffline())
        return kOperationOffline;
    engine->InviteGroupToRoom(roomsrv, uid, text);
    return kOperationQueued;
}

OperationAnswer EngineChat::RemoveRoomMember(const std::string& roomsrv, const std::string& jid)
{
    if (engine->IsOffline())
        return kOperationOffline;
    engine->RemoveRoomMember(roomsrv, jid);
    return kOperationQueued;
}

OperationAnswer EngineChat::ExitRoom(const std::string& roomsrv, const std::string& ownJid)
{
    if (engine->IsOffline())
        return kOperationOffline;
    engine->ExitRoom(roomsrv, ownJid);
    return kOperationQueued;
}

bool EngineChat::CreateRoom(RoomInfo& room, std::list<std::string> friends, std::list<std::string> members,
                            std::list<std::pair<std::string, std::string>> outside)
{
    if (engine->IsOffline())
        return false;
    // The lists were taken by value and are moved on, so the caller's own lists stay intact. The
    // engine receives the record by address and fills it in.
    engine->CreateRoom(&room, std::move(friends), std::move(members), std::move(outside));
    // A filled roomid is the only sign of success, so the caller must pass a record whose roomid
    // is empty.
    return !room.roomid.empty();
}

bool EngineChat::GetRoomInfo(const std::string& roomid, RoomInfo& out)
{
    CSImDB* db = engine->MessagingServices().ImDB();
    // The order guards against a null database. A select that succeeds but leaves roomid empty
    // counts as not found.
    return db && db->SelectRoom(roomid, out) && !out.roomid.empty();
}

bool EngineChat::GetRoomMembers(const std::string& roomid, std::list<RoomUserInfo>& out)
{
    return engine->GetRoomMembers(roomid, out);
}

bool EngineChat::GetOrgMembers(unsigned orgid, std::list<CmsMemberInfoEx>& out, bool skipInvited)
{
    // The engine takes the id as a signed number, so ids above 2147483647 go in as negative ones:
    // 4294967295 becomes -1. GetOrgInfo converts the same way, so both name the same organisation.
    return engine->GetOrgMembers(int(orgid), out, skipInvited ? 1 : 0);
}

bool EngineChat::GetOrgInfo(unsigned orgid, CmsOrgInfo& out)
{
    return engine->GetOrgInfo(int(orgid), out);
}

int EngineChat::GetFriendState(const std::string& uid)
{
    return engine->GetFriendState(uid);
}

std::string EngineChat::GetDisplayTime(const std::string& stamp)
{
    return engine->GetDisplayTime(stamp);
}

// The bulletin entries take the organisation id as text, while GetOrgMembers and GetOrgInfo take
// it as a number.
SendAnswer EngineChat::SendBulletinText(std::string& msgid, double& oleTime, const std::string& orgid,
                                        const std::string& orgName, const std::string& body)
{
    return engine->SendBulletinText(msgid, oleTime, orgid, orgName, body);
}

SendAnswer EngineChat::SendBulletinEmotion(std::string& msgid, double& oleTime, const std::string& orgid,
                                           const std::string& orgName, const std::string& name)
{
    return engine->SendBulletinEmotion(msgid, oleTime, orgid, orgName, name);
}

SendAnswer EngineChat::SendBulletinPict(std::string& msgid, double& oleTime, const std::string& orgid,
                                        const std::string& orgName, const std::string& path)
{
    return engine->SendBulletinPict(msgid, oleTime, orgid, orgName, path);
}

SendAnswer EngineChat::SendBulletinPictData(std::string& msgid, double& oleTime, const std::string& orgid,
                                            const std::string& orgName, const std::string& bytes)
{
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return kSendPictureTooLarge;
    // This engine entry takes the length by address, unlike the one-to-one and room sends. The
    // variable is local, so the address is good only until the call returns.
    const int length = int(bytes.size());
    return engine->SendBulletinPictData(msgid, oleTime, orgid, orgName, bytes.data(), &length);
}

bool EngineChat::MakeBulletinRoomId(const std::string& orgid, std::string& roomid)
{
    return engine->MakeBulletinRoomId(orgid, roomid);
}

// Answers with a SendAnswer as the sends do, not with a bool like MarkSessionRead, so a caller
// must not test the two alike.
SendAnswer EngineChat::ClearBulletinUnread(const std::string& orgid, const std::string& orgName)
{
    return engine->ClearBulletinUnread(orgid, orgName);
}
