#include "messaging/OutgoingMedia.h"

#include <QBuffer>
#include <QImage>

#include <cmath>
#include <memory>
#include <cstdlib>

#include "chat/EmotionMsgInfo.h"
#include "chat/FriendCardInfo.h"
#include "chat/IMLogic.h"
#include "chat/OrgCardInfo.h"
#include "chat/PictMsgInfo.h"
#include "directory/CmsJson.h"
#include "foundation/CSBase64.h"
#include "foundation/CSServerClock.h"
#include "foundation/PathUtil.h"
#include "foundation/PictureUtil.h"
#include "foundation/StringUtil.h"
#include "messaging/FolderSource.h"
#include "messaging/JobHandlers.h"
#include "messaging/MediaFolders.h"
#include "messaging/MediaServices.h"
#include "messaging/OutgoingText.h"
#include "messaging/OwnMessages.h"
#include "messaging/VoiceFiles.h"
#include "store/CSImDB.h"

namespace {

const char* const kPictSummary = "[图片]";
const char* const kCardSummary = "[名片]";

// Picture formats a sent picture may have; the extension of a chosen file
// names the format, so it must be one of these.
bool isPictureFormat(const std::string& format)
{
    for (const char* known : {"jpeg", "png", "gif", "bmp", "webp"}) {
        if (format == known)
            return true;
    }
    return false;
}

// Scales a preview down until its file holds at most maxBytes.
bool fitPreview(const std::string& path, const std::string& format, int maxBytes)
{
    const int size = getFileSize(path);
    if (size <= maxBytes)
        return true;
    QImage image(QString::fromStdString(path));
    if (image.isNull())
        return false;
    double factor = std::sqrt(static_cast<double>(maxBytes) / size) * 0.9;
    for (int round = 0; round < 12; ++round) {
        const int width = std::max(1, static_cast<int>(image.width() * factor));
        const int height = std::max(1, static_cast<int>(image.height() * factor));
        QImage smaller = image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!smaller.save(&buffer, format.c_str()))
            return false;
        if (bytes.size() <= maxBytes)
            return writeFileBytes(path, bytes.constData(), static_cast<size_t>(bytes.size()));
        factor *= 0.7;
    }
    return false;
}

}  // namespace

OutgoingMedia::OutgoingMedia(OwnMessages& ownRef, MediaServices& mediaRef, FolderSource& foldersRef)
    : own(ownRef), media(mediaRef), folders(foldersRef)
{}

// ---- Pictures

std::string OutgoingMedia::GetLocalPictFormat(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return "jpeg";
    std::string format = path.substr(dot + 1);
    toLowerAscii(format);
    return format == "jpg" ? "jpeg" : format;
}

namespace {

bool pictureFolders(FolderSource& folders, const std::string& convId, std::string& full, std::string& preview)
{
    const std::string root = folders.GetPictDir();
    if (root.empty())
        return false;
    const std::string folder = root + MediaFolders::SafeName(convId);
    full = folder + "/yt/";
    preview = folder + "/slt/";
    createDirectoryPath(full);
    createDirectoryPath(preview);
    return true;
}

}  // namespace

bool OutgoingMedia::CopyPictToYuanTuDirAndCreateNailFromMemData(const std::string& convId, const std::string& msgid,
                                                                const char* bytes, int length, std::string& fullPath,
                                                                std::string& previewPath, std::string& format)
{
    format = "png";
    if (!bytes || length <= 0 || !pictureFolders(folders, convId, fullPath, previewPath))
        return false;
    fullPath += msgid + "." + format;
    previewPath += msgid + "_nail." + format;
    return makeScaledPictureFromMemory(bytes, length, "image/" + format, fullPath, previewPath) &&
           fitPreview(previewPath, format, kMaxPreviewBytes);
}

bool OutgoingMedia::CopyPictToYuanTuDirAndCreateNail(const std::string& convId, const std::string& msgid,
                                                     const std::string& source, std::string& fullPath,
                                                     std::string& previewPath, std::string& format)
{
    format = GetLocalPictFormat(source);
    if (!isPictureFormat(format) || !pictureFolders(folders, convId, fullPath, previewPath))
        return false;
    fullPath += msgid + "." + format;
    previewPath += msgid + "_nail." + format;
    return makeScaledPicture(source, "image/" + format, fullPath, previewPath) &&
           fitPreview(previewPath, format, kMaxPreviewBytes);
}

void OutgoingMedia::GetNewCutPictPath(const char* bytes, int length, std::string& path)
{
    path = folders.GetCutPictDir() + OutgoingText::NewMsgId() + ".png";
    writeFileBytes(path, bytes, length);
}

int OutgoingMedia::QueuePicture(MsgInfo& job, const std::string& convId, const std::string& roomJid, bool made,
                                const std::string& fullPath, const std::string& previewPath, const std::string& format)
{
    if (!made)
        return 6;
    job.roomid = convId;
    // Kept as written: file names on this system are case-sensitive.
    job.pictpath = previewPath;
    job.voicepath = fullPath;
    job.pictext = format;

    RoomInfo room;
    room.roomid = convId;
    room.roomdate = job.msgdate;
    room.lastmsg = job;
    room.lastmsg.msgdate = CSImDB::FormatMsgDate(job.msgdate);
    room.lastmsg.msgdata = kPictSummary;
    if (job.isroomchat == 1) {
        room.roomtype = ROOMTYPE_GROUP;
        room.roomsrv = roomJid;
    } else {
        room.roomtype = ROOMTYPE_SINGLE;
    }
    own.host.SessionAddOrUpdate(room);
    own.queues.QueueSendJob(job);
    return 0;
}

int OutgoingMedia::SendSinglePictData(std::string& msgid, double& oleTime, const std::string& peerJid,
                                      const char* bytes, int length)
{
    if (own.host.IsOffline())
        return 1;
    MsgInfo job = own.NewJob(MSG_SINGLE_PICTURE, msgid, oleTime);
    own.ToPeer(job, peerJid);
    std::string full, preview, format;
    const bool made =
        CopyPictToYuanTuDirAndCreateNailFromMemData(job.touid, job.msgid, bytes, length, full, preview, format);
    return QueuePicture(job, job.touid, std::string(), made, full, preview, format);
}

int OutgoingMedia::SendSinglePict(std::string& msgid, double& oleTime, const std::string& peerJid,
                                  const std::string& path)
{
    if (own.host.IsOffline())
        return 1;
    MsgInfo job = own.NewJob(MSG_SINGLE_PICTURE, msgid, oleTime);
    own.ToPeer(job, peerJid);
    std::string full, preview, format;
    const bool made = CopyPictToYuanTuDirAndCreateNail(job.touid, job.msgid, path, full, preview, format);
    return QueuePicture(job, job.touid, std::string(), made, full, preview, format);
}

int OutgoingMedia::SendRoomPictData(std::string& msgid, double& oleTime, const std::string& roomid,
                                    const std::string& roomJid, const char* bytes, int length)
{
    if (own.host.IsOffline())
        return 1;
    MsgInfo job = own.NewJob(MSG_ROOM_PICTURE, msgid, oleTime);
    OwnMessages::ToRoom(job, roomid, roomJid);
    std::string full, preview, format;
    const bool made =
        CopyPictToYuanTuDirAndCreateNailFromMemData(roomid, job.msgid, bytes, length, full, preview, format);
    return QueuePicture(job, roomid, roomJid, made, full, preview, format);
}

int OutgoingMedia::SendRoomPict(std::string& msgid, double& oleTime, const std::string& roomid,
                                const std::string& roomJid, const std::string& path)
{
    if (own.host.IsOffline())
        return 1;
    MsgInfo job = own.NewJob(MSG_ROOM_PICTURE, msgid, oleTime);
    OwnMessages::ToRoom(job, roomid, roomJid);
    std::string full, preview, format;
    const bool made = CopyPictToYuanTuDirAndCreateNail(roomid, job.msgid, path, full, preview, format);
    return QueuePicture(job, roomid, roomJid, made, full, preview, format);
}

std::string OutgoingMedia::EncodePreview(const std::string& previewPath, int& size)
{
    size = 0;
    char* bytes = nullptr;
    int length = 0;
    const bool read = readFileBytes(previewPath, &bytes, &length);
    std::unique_ptr<char[]> owned(bytes);
    if (!read || !bytes)
        return std::string();
    int textLength = 0;
    char* text = CSBase64::Encode(bytes, static_cast<unsigned>(length), true, &textLength);
    if (!text)
        return std::string();
    std::string out(text, static_cast<size_t>(textLength));
    std::free(text);
    size = length;
    return out;
}

bool OutgoingMedia::IsFileAddress(const std::string& answer)
{
    if (answer.size() > 2048)
        return false;
    const bool https = answer.compare(0, 8, "https://") == 0;
    const bool http = answer.compare(0, 7, "http://") == 0;
    if ((!https && !http) || answer.size() <= (https ? 8u : 7u))
        return false;
    for (unsigned char c : answer) {
        if (c <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>')
            return false;
    }
    return true;
}

bool OutgoingMedia::Upload(const std::string& path, std::string& answer)
{
    answer.clear();
    if (!media.UploadFile(path, answer) || !IsFileAddress(answer)) {
        answer.clear();
        return false;
    }
    return true;
}

void OutgoingMedia::FailUpload(MsgInfo& job, bool single)
{
    own.serverClock.Now(job.msgdate, job.msgtime);
    job.msgstate = MSGSTATE_TIMEOUT;
    if (CSImDB* db = own.host.ImDB()) {
        if (single) {
            RoomInfo room = own.SingleConversation(job);
            own.SaveSingle(room, job);
        } else {
            db->SaveOwnMsg(&job);
        }
    }
    own.host.RaiseSendTimeOut(job);
}

void OutgoingMedia::RegisterJobs(JobHandlers& jobs)
{
    jobs.OnSend(SendWorker::DealSendSinglePictData, [this](MsgInfo& job) { DealSendSinglePictData(job); });
    jobs.OnSend(SendWorker::DealSendRoomPictData, [this](MsgInfo& job) { DealSendRoomPictData(job); });
    jobs.OnSend(SendWorker::DealSendSingleEmotion, [this](MsgInfo& job) { DealSendSingleEmotion(job); });
    jobs.OnSend(SendWorker::DealSendRoomEmotion, [this](MsgInfo& job) { DealSendRoomEmotion(job); });
    jobs.OnSend(SendWorker::DealSendSingleCard, [this](MsgInfo& job) { DealSendSingleCard(job); });
    jobs.OnSend(SendWorker::DealSendRoomCard, [this](MsgInfo& job) { DealSendRoomCard(job); });
}

bool OutgoingMedia::UploadPicture(MsgInfo& job, bool single)
{
    int previewSize = 0;
    const std::string preview = EncodePreview(job.pictpath, previewSize);
    std::string answer;
    if (!Upload(job.voicepath, answer)) {
        FailUpload(job, single);
        return false;
    }
    job.picturl = answer;
    job.voicelen = previewSize;
    job.voicepath = preview;
    return true;
}

void OutgoingMedia::SendPicture(MsgInfo& job, int chatKind, const std::string& to)
{
    PictMsgInfo payload;
    OwnMessages::FillHead(payload, job, chatKind, to);
    payload.thumbnail = job.voicepath;
    payload.size = std::to_string(job.voicelen);
    payload.fileName = OutgoingText::NewMsgId() + "." + job.pictext;
    payload.pictType = job.pictext;
    payload.url = job.picturl;
    own.Send(job, payload, &chatcore::IMLogic::SendPict);
}

bool OutgoingMedia::DealSendSinglePictData(MsgInfo& job)
{
    if (!UploadPicture(job, true))
        return false;
    own.StoreSingleSend(job);
    SendPicture(job, 0, job.tojid);
    return true;
}

bool OutgoingMedia::DealSendRoomPictData(MsgInfo& job)
{
    if (!UploadPicture(job, false))
        return false;
    RoomInfo room;
    own.host.SessionGetRoom(job.roomid, room);
    own.serverClock.Now(job.msgdate, job.msgtime);
    if (own.StoreRoomSend(job, room))
        SendPicture(job, 1, OwnMessages::RoomAddress(job, room));
    return true;
}

// ---- Custom emoticons

int OutgoingMedia::SendSingleEmotion(std::string& msgid, double& oleTime, const std::string& peerJid,
                                     const std::string& text)
{
    if (own.host.IsOffline())
        return 1;
    MsgInfo job = own.NewJob(MSG_SINGLE_EMOTION, msgid, oleTime);
    own.ToPeer(job, peerJid);
    job.msgdata = text;
    return own.ShowAndQueue(job);
}

int OutgoingMedia::SendRoomEmotion(std::string& msgid, double& oleTime, const std::string& roomid,
                                   const std::string& roomJid, const std::string& text)
{
    if (own.host.IsOffline())
        return 1;
    MsgInfo job = own.NewJob(MSG_ROOM_EMOTION, msgid, oleTime);
    OwnMessages::ToRoom(job, roomid, roomJid);
    job.msgdata = text;
    return own.ShowAndQueue(job);
}

void OutgoingMedia::SendEmotion(MsgInfo& job, int chatKind, const std::string& to)
{
    EmotionMsgInfo payload;
    OwnMessages::FillHead(payload, job, chatKind, to);
    payload.src = job.msgdata;
    own.Send(job, payload, &chatcore::IMLogic::SendOtherEmotion);
}

bool OutgoingMedia::DealSendSingleEmotion(MsgInfo& job)
{
    own.StoreSingleSend(job);
    SendEmotion(job, 0, job.tojid);
    return true;
}

bool OutgoingMedia::DealSendRoomEmotion(MsgInfo& job)
{
    RoomInfo room;
    own.host.SessionGetRoom(job.roomid, room);
    own.serverClock.Now(job.msgdate, job.msgtime);
    if (own.StoreRoomSend(job, room))
        SendEmotion(job, 1, OwnMessages::RoomAddress(job, room));
    return true;
}

// ---- Cards

std::string OutgoingMedia::BuildCardJson(CardInfo& card)
{
    Json::Value json(Json::objectValue);
    json["jid"] = card.jid;
    json["uid"] = card.uid;
    json["name"] = card.name;
    json["icon"] = card.icon;
    json["icon_path"] = card.icon_path;
    if (card.type == 0) {
        json["type"] = 0;
        return CmsJson::Styled(json);
    }
    card.type = 1;
    json["type"] = 1;
    json["department"] = card.department;
    json["position"] = card.position;
    json["mobile"] = card.mobile;
    json["show_mobile"] = card.show_mobile;
    json["phone"] = card.phone;
    json["email"] = card.email;
    json["mid"] = card.mid;
    json["groupid"] = card.groupid;
    json["orgid"] = card.orgid;
    json["parentid"] = card.parentid;
    return CmsJson::Styled(json);
}

int OutgoingMedia::SendSingleCard(std::string& msgid, double& oleTime, const std::string& peerJid, const CardInfo& card)
{
    if (own.host.IsOffline())
        return 1;
    MsgInfo job = own.NewJob(card.type == 0 ? MSG_SINGLE_FRIEND_CARD : MSG_SINGLE_MEMBER_CARD, msgid, oleTime);
    own.ToPeer(job, peerJid);
    job.delay = 0;
    return QueueCard(job, card);
}

int OutgoingMedia::SendRoomCard(std::string& msgid, double& oleTime, const std::string& roomJid, const CardInfo& card)
{
    if (own.host.IsOffline())
        return 1;
    MsgInfo job = own.NewJob(card.type == 0 ? MSG_ROOM_FRIEND_CARD : MSG_ROOM_MEMBER_CARD, msgid, oleTime);
    const size_t at = roomJid.find('@');
    OwnMessages::ToRoom(job, at == std::string::npos ? std::string() : roomJid.substr(0, at), roomJid);
    return QueueCard(job, card);
}

int OutgoingMedia::QueueCard(MsgInfo& job, const CardInfo& card)
{
    job.card = card;
    if (job.card.type != 0)
        job.card.type = 1;
    job.msgdata = kCardSummary;
    return own.ShowAndQueue(job);
}

namespace {

void sendCard(chatcore::IMLogic& imLogic, const MsgInfo& job, int chatKind, const std::string& to)
{
    const CardInfo& card = job.card;
    if (card.type == 1) {
        OrgCardInfo payload;
        OwnMessages::FillHead(payload, job, chatKind, to);
        payload.jid = card.jid;
        payload.name = card.name;
        payload.department = card.department;
        payload.position = card.position;
        payload.mobile = card.mobile;
        payload.show_mobile = std::to_string(card.show_mobile);
        payload.phone = card.phone;
        payload.email = card.email;
        payload.mid = std::to_string(card.mid);
        payload.groupid = std::to_string(card.groupid);
        payload.orgid = std::to_string(card.orgid);
        payload.parentid = std::to_string(card.parentid);
        payload.icon = card.icon;
        imLogic.SendOrgCard(payload);
    } else {
        FriendCardInfo payload;
        OwnMessages::FillHead(payload, job, chatKind, to);
        payload.jid = card.jid;
        payload.name = card.name;
        payload.icon = card.icon;
        imLogic.SendFriendCard(payload);
    }
}

}  // namespace

bool OutgoingMedia::DealSendSingleCard(MsgInfo& job)
{
    job.msgdata = BuildCardJson(job.card);
    own.StoreSingleSend(job);
    own.sent.AddSentMsg(&job);
    sendCard(own.imLogic, job, 0, job.tojid);
    return true;
}

bool OutgoingMedia::DealSendRoomCard(MsgInfo& job)
{
    job.msgdata = BuildCardJson(job.card);
    RoomInfo room;
    own.host.SessionGetRoom(job.roomid, room);
    if (own.StoreRoomSend(job, room))
        sendCard(own.imLogic, job, 1, job.roomsrv);
    return true;
}

// ---- Voice files

std::string OutgoingMedia::AmrPathOf(const std::string& wavPath)
{
    const size_t slash = wavPath.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : wavPath.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? wavPath : wavPath.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return folder + name + ".amr";
}

bool OutgoingMedia::ConvertAndUploadVoice(const std::string& wavPath, std::string& amrPath, std::string& answer)
{
    amrPath = AmrPathOf(wavPath);
    deleteFile(amrPath);
    wavToAmr(wavPath.c_str(), amrPath.c_str());
    return Upload(amrPath, answer);
}

bool OutgoingMedia::StoreVoiceFile(MsgInfo& job, const std::string& wavPath)
{
    if (wavPath.empty())
        return false;
    std::string amrPath, answer;
    if (!ConvertAndUploadVoice(wavPath, amrPath, answer))
        return false;
    job.msgid = OutgoingText::NewMsgId();
    own.FillSender(job);
    job.voiceurl = answer;
    job.voicepath = amrPath;
    job.pictext = "amr";
    job.filesizevalue = static_cast<std::uint64_t>(getFileSize(amrPath));
    own.serverClock.Now(job.msgdate, job.msgtime);
    if (CSImDB* db = own.host.ImDB())
        db->SaveOwnMsg(&job);
    return true;
}

bool OutgoingMedia::SendSingleVoiceFile(const std::string& peerJid, const std::string& wavPath)
{
    MsgInfo job;
    job.msgtype = MSG_SINGLE_VOICE;
    job.tojid = peerJid;
    const size_t at = peerJid.find('@');
    job.roomid = at == std::string::npos ? std::string() : peerJid.substr(0, at);
    job.isroomchat = 0;
    return StoreVoiceFile(job, wavPath) && !own.host.IsOffline();
}

bool OutgoingMedia::SendRoomVoiceFile(const std::string& roomid, const std::string& roomJid, const std::string& wavPath)
{
    MsgInfo job;
    job.msgtype = MSG_ROOM_VOICE;
    OwnMessages::ToRoom(job, roomid, roomJid);
    if (!StoreVoiceFile(job, wavPath))
        return false;
    own.ShowQueued(job);
    return !own.host.IsOffline();
}
