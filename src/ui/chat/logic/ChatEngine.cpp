#include "ui/chat/logic/ChatEngine.h"

#include <QDir>
#include <QSaveFile>
#include <QUuid>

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

int EngineChat::SendSingleEmotion(std::string&, double&, const std::string&, const std::string&)
{
    return -1;
}

int EngineChat::SendSinglePict(std::string&, double&, const std::string&, const std::string&)
{
    return -1;
}

int EngineChat::SendSinglePictData(std::string&, double&, const std::string&, const std::string&)
{
    return -1;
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

int EngineChat::SendFile(int, const std::string&, const std::string&, const std::string&, std::string&, std::string&,
                         double&)
{
    return -1;
}

int EngineChat::RecvFile(int, const std::string&, const std::string&, const std::string&, const std::string&,
                         const std::string&)
{
    return -1;
}

int EngineChat::RecvFileAs(int, const std::string&, const std::string&, const std::string&, const std::string&,
                           const std::string&)
{
    return -1;
}

int EngineChat::CancelSendFile(const std::string&)
{
    return -1;
}

int EngineChat::CancelRecvFile(const std::string&)
{
    return -1;
}

int EngineChat::RemoveFileTransfer(const std::string&)
{
    return -1;
}

std::string EngineChat::DefaultReceiveFolder()
{
    std::string folder;
    if (CSUserSetting* settings = CSUserSetting::GetInstance())
        settings->GetDefaultFolder(folder);
    return folder;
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
