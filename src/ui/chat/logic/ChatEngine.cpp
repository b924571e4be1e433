#include "ui/chat/logic/ChatEngine.h"

#include <QDir>
#include <QSaveFile>
#include <QUuid>

#include <limits>

#include "engine/CSLMWork.h"
#include "engine/CSUserSetting.h"
#include "store/CSImDB.h"

namespace {
ChatEngine* chosenEngine = nullptr;
}

ChatEngine* chatEngine()
{
    if (chosenEngine)
        return chosenEngine;
    static EngineChat processEngine(CSLMWork::GetInstance());
    return &processEngine;
}

void setChatEngine(ChatEngine* engine)
{
    chosenEngine = engine;
}

EngineChat::EngineChat(CSLMWork* work) : engine(work)
{}

int EngineChat::SendSingleText(std::string& msgid, double& oleTime, const std::string& to, const std::string& body)
{
    return engine->SendSingleText(msgid, oleTime, to, body);
}

int EngineChat::SendSingleEmotion(std::string& msgid, double& oleTime, const std::string& to, const std::string& name)
{
    return engine->SendSingleEmotion(msgid, oleTime, to, name);
}

int EngineChat::SendSinglePict(std::string& msgid, double& oleTime, const std::string& to, const std::string& path)
{
    return engine->SendSinglePict(msgid, oleTime, to, path);
}

int EngineChat::SendSinglePictData(std::string& msgid, double& oleTime, const std::string& to,
                                   const std::string& bytes)
{
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return -1;
    return engine->SendSinglePictData(msgid, oleTime, to, bytes.data(), static_cast<int>(bytes.size()));
}

bool EngineChat::GetRoomMsgPage(const std::string& roomid, int pageSize, int page, std::list<MsgInfo>& msgs, int& total)
{
    return engine->GetRoomMsgPage(roomid, pageSize, page, msgs, total);
}

int EngineChat::UnreadCount(const std::string& roomid)
{
    CSImDB* db = engine->MessagingServices().ImDB();
    if (!db)
        return 0;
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

int EngineChat::SendFile(int chatKind, const std::string& to, const std::string& conversation,
                         const std::string& path, std::string& msgid, std::string& text, double& oleTime)
{
    return engine->SendFile(chatKind, conversation, msgid, path, to, text, oleTime);
}

// The window shows an accepted file at the user's receive folder; the file
// goes there, or into the engine's own folder when the user chose none.
int EngineChat::RecvFile(int chatKind, const std::string& conversation, const std::string& msgid,
                         const std::string& serverAddress, const std::string& transferId, const std::string& fileName)
{
    const std::string folder = UserReceiveFolder();
    if (folder.empty())
        return engine->RecvFile(chatKind, conversation, msgid, serverAddress, transferId, fileName);
    return engine->RecvFileToFolder(chatKind, conversation, msgid, serverAddress, transferId, fileName, folder);
}

int EngineChat::RecvFileAs(int chatKind, const std::string& conversation, const std::string& msgid,
                           const std::string& serverAddress, const std::string& transferId, const std::string& path)
{
    return engine->RecvFileAs(chatKind, conversation, msgid, serverAddress, transferId, path);
}

int EngineChat::CancelSendFile(const std::string& msgid)
{
    engine->CancelSendFile(msgid);
    return 0;
}

int EngineChat::CancelRecvFile(const std::string& msgid)
{
    engine->CancelRecvFile(msgid);
    return 0;
}

int EngineChat::RemoveFileTransfer(const std::string& msgid)
{
    return engine->RemoveFileTransfer(msgid) ? 0 : -1;
}

std::string EngineChat::UserReceiveFolder()
{
    std::string folder;
    if (CSUserSetting* settings = CSUserSetting::GetInstance())
        settings->GetDefaultFolder(folder);
    return folder;
}

std::string EngineChat::DefaultReceiveFolder()
{
    const std::string folder = UserReceiveFolder();
    return folder.empty() ? engine->GetFileDir() : folder;
}

std::string EngineChat::GetNewCutPictPath(const std::string& bytes)
{
    engine->CreateCutPictDir();
    const QString folder = QString::fromStdString(engine->GetCutPictDir());
    if (folder.isEmpty())
        return std::string();
    const QString path =
        QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
        !file.commit())
        return std::string();
    return path.toStdString();
}
