/*
 * Prepares and sends pictures, custom emoticons, cards and voice recordings as own messages. A
 * send call builds a job, addresses it to a peer or room and hands it to OwnMessages; a worker
 * registered in RegisterJobs later fills the payload and has it stored and sent. Pictures have a
 * step between: the files are written and uploaded first, and an empty picturl tells the worker
 * that this failed, with the reason kept by message id in refusedParts. Voice recordings skip the
 * queue and are converted, uploaded and stored on the calling thread.
 */
#include "messaging/OutgoingMedia.h"

#include <QBuffer>
#include <QImage>

#include <cerrno>
#include <cmath>
#include <memory>
#include <cstdlib>
#include <utility>

#include "chatcore/Jid.h"
#include "chat/EmotionMsgInfo.h"
#include "chat/FriendCardInfo.h"
#include "chat/IMLogic.h"
#include "chat/OrgCardInfo.h"
#include "chat/PictMsgInfo.h"
#include "directory/CardJson.h"
#include "foundation/CSBase64.h"
#include "foundation/DocumentsLayout.h"
#include "foundation/PathUtil.h"
#include "foundation/PictureBounds.h"
#include "foundation/PictureFormats.h"
#include "foundation/PictureUtil.h"
#include "foundation/StringUtil.h"
#include "messaging/FolderSource.h"
#include "messaging/JobHandlers.h"
#include "messaging/MediaFolders.h"
#include "messaging/MediaServices.h"
#include "messaging/OwnMessages.h"
#include "messaging/VoiceFiles.h"
#include "records/MsgKinds.h"
#include "store/CSImDB.h"

namespace {

// A sent picture is in one of the formats pictures travel in; the extension
// of a chosen file names the format.
bool isPictureFormat(const std::string& format)
{
    return pictureformat::named(format) != pictureformat::Count;
}

// Scales a preview down until its file holds at most maxBytes.
PictureCopy fitPreview(const std::string& path, const std::string& format, int maxBytes)
{
    const int size = getFileSize(path);
    if (size <= maxBytes)
        return PictureCopy::Made;
    // The preview was made from the user's file: decoded where every such picture is.
    errno = 0;
    // errno was cleared just before, so that refusalOf judges this decode and not an error left by
    // an earlier call.
    const BoundedPicture read = decodeBoundedPictureWaiting(QString::fromStdString(path), kFacePictureBound);
    if (read.image.isNull())
        return refusalOf(read, errno);
    const QImage& image = read.image;
    // File size grows roughly with the area, so each side shrinks by the square root of the ratio,
    // with a tenth off as margin. For a limit of 10000 bytes and a file of 40000 that is 0.5 * 0.9
    // = 0.45, and an 800 x 600 preview is tried at 360 x 270.
    double factor = std::sqrt(static_cast<double>(maxBytes) / size) * 0.9;
    for (int round = 0; round < 12; ++round) {
        // At least 1 pixel a side: a very thin picture would otherwise round down to 0, and
        // scaling to an empty size gives no image.
        const int width = std::max(1, static_cast<int>(image.width() * factor));
        const int height = std::max(1, static_cast<int>(image.height() * factor));
        // Each round starts again from the decoded image, so the losses of repeated scaling do not
        // add up.
        QImage smaller = image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!smaller.save(&buffer, format.c_str()))
            return PictureCopy::Refused;
        // Attempts are encoded in memory and the file is replaced once one fits. A failed write
        // for want of a resource, such as disk space, is NotNow, so the user is not told that the
        // picture itself is bad.
        if (bytes.size() <= maxBytes) {
            errno = 0;
            if (writeFileBytes(path, bytes.constData(), static_cast<size_t>(bytes.size())))
                return PictureCopy::Made;
            return forWantOfResource(errno) ? PictureCopy::NotNow : PictureCopy::Refused;
        }
        // The twelfth and last round works at about a fiftieth of the first factor (0.7 to the
        // 11th power); a preview still too large then is refused.
        factor *= 0.7;
    }
    return PictureCopy::Refused;
}

// The copy, then its preview fitted: the first that was not made says why.
PictureCopy thenFitted(PictureCopy copied, const std::string& preview, const std::string& format)
{
    return copied == PictureCopy::Made ? fitPreview(preview, format, OutgoingMedia::kMaxPreviewBytes) : copied;
}

}  // namespace

OutgoingMedia::OutgoingMedia(OwnMessages& ownRef, MediaServices& mediaRef, FolderSource& foldersRef)
    : own(ownRef), media(mediaRef), folders(foldersRef)
{}

// ---- Pictures

std::string OutgoingMedia::GetLocalPictFormat(const std::string& path)
{
    // A known extension gives the format's own name, so "jpg" becomes "jpeg". Any other extension
    // comes back in lower case, and both callers here put it through isPictureFormat before they
    // build a file name from it.
    const pictureformat::Format format = pictureformat::ofFileName(path);
    if (format != pictureformat::Count)
        return pictureformat::kNames[format];
    std::string other = pictureformat::extensionOf(path);
    toLowerAscii(other);
    return other;
}

namespace {

bool pictureFolders(FolderSource& folders, const std::string& convId, std::string& full, std::string& preview)
{
    // Checked before any path is built: with an empty root the folders would be made somewhere
    // outside the account's own.
    const std::string root = folders.GetPictDir();
    if (root.empty())
        return false;
    full = DocumentsLayout::ConversationPictFolder(root, convId, DocumentsLayout::kFullPictFolder);
    preview = DocumentsLayout::ConversationPictFolder(root, convId, DocumentsLayout::kPreviewFolder);
    createDirectoryPath(full);
    createDirectoryPath(preview);
    return true;
}

// The message's full picture ("<id>.<fmt>") and preview ("<id>_nail.<fmt>")
// in its conversation's folders; false without the account's folder.
bool pictureFiles(FolderSource& folders, const std::string& convId, const std::string& msgid, const std::string& format,
                  std::string& full, std::string& preview)
{
    if (!pictureFolders(folders, convId, full, preview))
        return false;
    full += msgid + "." + format;
    preview += msgid + "_nail." + format;
    return true;
}

// The reduced full picture and its preview, written where the paths say.
PictureCopy writeFromFile(const std::string& source, const std::string& format, const std::string& full,
                          const std::string& preview)
{
    // The format doubles as the MIME subtype, "jpeg" giving "image/jpeg", which is why
    // GetLocalPictFormat must not hand on "jpg".
    return thenFitted(copyScaledPicture(source, "image/" + format, full, preview), preview, format);
}

PictureCopy writeFromMemory(const char* bytes, int length, const std::string& full, const std::string& preview)
{
    return thenFitted(copyScaledPictureFromMemory(bytes, length, "image/png", full, preview), preview, "png");
}

}  // namespace

bool OutgoingMedia::CopyPictToYuanTuDirAndCreateNailFromMemData(const std::string& convId, const std::string& msgid,
                                                                const char* bytes, int length, std::string& fullPath,
                                                                std::string& previewPath, std::string& format)
{
    format = "png";
    // Writes both files on the calling thread and queues nothing. The tests run from left to
    // right, so bad input is turned away before folders are created.
    return bytes && length > 0 && pictureFiles(folders, convId, msgid, format, fullPath, previewPath) &&
           writeFromMemory(bytes, length, fullPath, previewPath) == PictureCopy::Made;
}

bool OutgoingMedia::CopyPictToYuanTuDirAndCreateNail(const std::string& convId, const std::string& msgid,
                                                     const std::string& source, std::string& fullPath,
                                                     std::string& previewPath, std::string& format)
{
    format = GetLocalPictFormat(source);
    return isPictureFormat(format) && pictureFiles(folders, convId, msgid, format, fullPath, previewPath) &&
           writeFromFile(source, format, fullPath, previewPath) == PictureCopy::Made;
}

void OutgoingMedia::GetNewCutPictPath(const char* bytes, int length, std::string& path)
{
    // The file is named by a new message id, not after its content, so the same cut taken twice
    // gets two names.
    path = folders.GetCutPictDir() + OwnMessages::NewMsgId() + ".png";
    writeFileBytes(path, bytes, length);
}

SendAnswer OutgoingMedia::QueuePicture(MsgInfo& job, const std::string& format, MakePicture make)
{
    std::string full, preview;
    if (!pictureFiles(folders, job.roomid, job.msgid, format, full, preview))
        return kSendPictureUnreadable;
    // Named now, in the folders of the account that sent it, and written by
    // the upload step; kept as written: file names on this system are
    // case-sensitive.
    job.pictpath = preview;
    // In a picture job voicepath holds the full picture and pictpath the preview; the upload step
    // and the send worker both rely on this.
    job.voicepath = full;
    job.pictext = format;
    // The answer returned here covers what is known at once. A refusal found when the files are
    // made comes after the message is shown, so it is noted under the message id and picturl stays
    // empty for DealSendPicture to find.
    return own.ShowAndUpload(job, MsgSummaryLabel(job.msgtype), [this, make = std::move(make)](MsgInfo& placed) {
        if (const SendAnswer refused = MadePicture(placed, make); refused != kSendQueued) {
            NoteRefused(placed.msgid, refused);
            return;
        }
        UploadPicture(placed);
    });
}

SendAnswer OutgoingMedia::MadePicture(const MsgInfo& job, const MakePicture& make)
{
    SendAnswer answer = kSendQueued;
    // Expects the paths QueuePicture put in the job. Making the files and judging their size are
    // one step, so whatever the reason for a refusal, the clean-up below is the same.
    switch (make(job.voicepath, job.pictpath)) {
    case PictureCopy::Made:
        // A picture no receiver would keep is not sent, nor kept.
        answer = pictureFileWithinBytes(job.voicepath) ? kSendQueued : kSendPictureTooLarge;
        break;
    case PictureCopy::Refused:
        answer = kSendPictureUnreadable;
        break;
    case PictureCopy::NotNow:
        answer = kSendPictureNotNow;
        break;
    }
    if (answer != kSendQueued) {
        // Both go, whichever failed: the full picture may have been written before its preview was
        // refused.
        deleteFile(job.voicepath);
        deleteFile(job.pictpath);
    }
    return answer;
}

void OutgoingMedia::NoteRefused(const std::string& msgid, SendAnswer refused)
{
    // The upload step writes this map and the send worker reads it, hence the lock.
    std::lock_guard<std::mutex> lock(refusedLock);
    refusedParts[msgid] = refused;
}

SendAnswer OutgoingMedia::TakeRefused(const std::string& msgid)
{
    std::lock_guard<std::mutex> lock(refusedLock);
    auto found = refusedParts.find(msgid);
    // Nothing noted means the picture was made and its upload failed, for which kSendQueued stands
    // as the reason.
    if (found == refusedParts.end())
        return kSendQueued;
    const SendAnswer refused = found->second;
    // Taken out as it is read, so the map does not grow with every refusal. The value is copied
    // first because erase ends the iterator's use.
    refusedParts.erase(found);
    return refused;
}

SendAnswer OutgoingMedia::QueuePictureFile(MsgInfo& job, const std::string& path)
{
    // What the file's name and its presence tell is refused at once; what
    // only its decode tells, in the upload step.
    const std::string format = GetLocalPictFormat(path);
    if (!isPictureFormat(format) || !fileExists(path))
        return kSendPictureUnreadable;
    // Path and format are captured by value, as the closure runs after this call has returned.
    return QueuePicture(job, format, [path, format](const std::string& full, const std::string& preview) {
        return writeFromFile(path, format, full, preview);
    });
}

SendAnswer OutgoingMedia::QueuePictureData(MsgInfo& job, const char* bytes, int length)
{
    if (!bytes || length <= 0)
        return kSendPictureUnreadable;
    // The caller's bytes are its own again once this returns.
    auto held = std::make_shared<const std::string>(bytes, static_cast<size_t>(length));
    // Copies of the closure share the one buffer, so a large picture is not duplicated with them.
    // The bytes are written as PNG whatever format they came in.
    return QueuePicture(job, "png", [held](const std::string& full, const std::string& preview) {
        return writeFromMemory(held->data(), static_cast<int>(held->size()), full, preview);
    });
}

SendAnswer OutgoingMedia::SendSinglePictData(std::string& msgid, double& oleTime, const std::string& peerJid,
                                             const char* bytes, int length)
{
    // Offline is answered before NewJob, so nothing is shown or queued and msgid and oleTime keep
    // the caller's values. The other picture, emoticon and card sends do the same.
    if (own.host.IsOffline())
        return kSendOffline;
    MsgInfo job = own.NewJob(MSG_SINGLE_PICTURE, msgid, oleTime);
    own.ToPeer(job, peerJid);
    return QueuePictureData(job, bytes, length);
}

SendAnswer OutgoingMedia::SendSinglePict(std::string& msgid, double& oleTime, const std::string& peerJid,
                                         const std::string& path)
{
    if (own.host.IsOffline())
        return kSendOffline;
    MsgInfo job = own.NewJob(MSG_SINGLE_PICTURE, msgid, oleTime);
    own.ToPeer(job, peerJid);
    return QueuePictureFile(job, path);
}

SendAnswer OutgoingMedia::SendRoomPictData(std::string& msgid, double& oleTime, const std::string& roomid,
                                           const std::string& roomJid, const char* bytes, int length)
{
    if (own.host.IsOffline())
        return kSendOffline;
    MsgInfo job = own.NewJob(MSG_ROOM_PICTURE, msgid, oleTime);
    OwnMessages::ToRoom(job, roomid, roomJid);
    return QueuePictureData(job, bytes, length);
}

SendAnswer OutgoingMedia::SendRoomPict(std::string& msgid, double& oleTime, const std::string& roomid,
                                       const std::string& roomJid, const std::string& path)
{
    if (own.host.IsOffline())
        return kSendOffline;
    MsgInfo job = own.NewJob(MSG_ROOM_PICTURE, msgid, oleTime);
    OwnMessages::ToRoom(job, roomid, roomJid);
    return QueuePictureFile(job, path);
}

std::string OutgoingMedia::EncodePreview(const std::string& previewPath, int& size)
{
    // size reports the bytes of the preview file, not the length of the longer base64 text. On a
    // failure it stays 0 and the text is empty.
    size = 0;
    char* bytes = nullptr;
    int length = 0;
    const bool read = readFileBytes(previewPath, &bytes, &length);
    // Owned before the result is tested, so the buffer is released on every return. It is an array
    // from new[], while the encoder's text further down is released with free.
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
    // Read as unsigned: with a signed char, bytes above 0x7f would be negative and fall under the
    // 0x20 test. As it is, they are accepted.
    for (unsigned char c : answer) {
        if (c <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>')
            return false;
    }
    return true;
}

bool OutgoingMedia::Upload(const std::string& path, std::string& answer)
{
    answer.clear();
    // An answer that is not an address counts as a failed upload, and answer is emptied so that
    // callers cannot store it.
    if (!media.UploadFile(path, answer) || !IsFileAddress(answer)) {
        answer.clear();
        return false;
    }
    return true;
}

void OutgoingMedia::RegisterJobs(JobHandlers& jobs)
{
    // The one-to-one and room kinds share a method each; the job's msgtype and addressing carry
    // the difference. Whether the send worked is not passed back to the queue.
    jobs.OnSend(SendWorker::DealSendSinglePictData, [this](MsgInfo& job) { DealSendPicture(job); });
    jobs.OnSend(SendWorker::DealSendRoomPictData, [this](MsgInfo& job) { DealSendPicture(job); });
    jobs.OnSend(SendWorker::DealSendSingleEmotion, [this](MsgInfo& job) { DealSendEmotion(job); });
    jobs.OnSend(SendWorker::DealSendRoomEmotion, [this](MsgInfo& job) { DealSendEmotion(job); });
    jobs.OnSend(SendWorker::DealSendSingleCard, [this](MsgInfo& job) { DealSendCard(job); });
    jobs.OnSend(SendWorker::DealSendRoomCard, [this](MsgInfo& job) { DealSendCard(job); });
}

void OutgoingMedia::UploadPicture(MsgInfo& job)
{
    int previewSize = 0;
    // The preview is not uploaded: it travels inside the message as base64. If it cannot be read,
    // the picture still goes, without a thumbnail.
    std::string thumbnail = EncodePreview(job.pictpath, previewSize);
    std::string address;
    if (!Upload(job.voicepath, address))
        return;
    // These three fields are set together after the upload has succeeded. On failure picturl stays
    // as it was, empty for a new picture, which is what DealSendPicture tests.
    job.picturl = address;
    job.msgdata = std::move(thumbnail);
    job.voicelen = previewSize;
}

bool OutgoingMedia::DealSendPicture(MsgInfo& job)
{
    // Its picture could not be made (MadePicture), or its upload failed or
    // could not end in time (UploadPicture).
    if (job.picturl.empty()) {
        // TakeRefused is asked here so that the user hears why the picture was not made, and so
        // that its entry leaves the map.
        own.StoreFailed(job, TakeRefused(job.msgid));
        return false;
    }
    PictMsgInfo payload;
    payload.url = job.picturl;
    payload.thumbnail = job.msgdata;
    // Kept back for its room after it went up (see jobOfKeptRow,
    // messaging/RoomCreation): rows of earlier versions kept the preview
    // where the full picture's path belongs.
    if (!isLocalPath(job.voicepath)) {
        // A thumbnail already in msgdata wins; otherwise the preview text found in voicepath is
        // used. The field is then emptied so that it is not stored as a path.
        if (payload.thumbnail.empty())
            payload.thumbnail = job.voicepath;
        job.voicepath.clear();
    }
    // For a picture, voicelen is the byte count of the preview that UploadPicture set.
    payload.size = std::to_string(job.voicelen);
    payload.fileName = OwnMessages::NewMsgId() + "." + job.pictext;
    payload.pictType = job.pictext;
    // A one-to-one or room picture keeps its address and preview beside its
    // own files' paths, as a received one does and as a cached room picture
    // is sent from its row; a bulletin post's row keeps neither.
    if (OwnMessages::IsBulletin(job)) {
        // Cleared after the payload has been filled from them, so the post still carries its
        // picture while its row does not.
        job.picturl.clear();
        job.voicelen = 0;
        job.msgdata.clear();
    }
    own.StoreAndSend(job, payload, &chatcore::IMLogic::SendPict, MsgSummaryLabel(job.msgtype));
    return true;
}

// ---- Custom emoticons

SendAnswer OutgoingMedia::SendSingleEmotion(std::string& msgid, double& oleTime, const std::string& peerJid,
                                            const std::string& text)
{
    if (own.host.IsOffline())
        return kSendOffline;
    MsgInfo job = own.NewJob(MSG_SINGLE_EMOTION, msgid, oleTime);
    own.ToPeer(job, peerJid);
    // The text travels in msgdata and becomes the payload's src in DealSendEmotion.
    job.msgdata = text;
    return own.ShowAndQueue(job);
}

SendAnswer OutgoingMedia::SendRoomEmotion(std::string& msgid, double& oleTime, const std::string& roomid,
                                          const std::string& roomJid, const std::string& text)
{
    if (own.host.IsOffline())
        return kSendOffline;
    MsgInfo job = own.NewJob(MSG_ROOM_EMOTION, msgid, oleTime);
    OwnMessages::ToRoom(job, roomid, roomJid);
    job.msgdata = text;
    return own.ShowAndQueue(job);
}

bool OutgoingMedia::DealSendEmotion(MsgInfo& job)
{
    EmotionMsgInfo payload;
    payload.src = job.msgdata;
    own.StoreAndSend(job, payload, &chatcore::IMLogic::SendOtherEmotion);
    return true;
}

// ---- Cards

std::string OutgoingMedia::BuildCardJson(CardInfo& card)
{
    // There are two kinds of card, 0 and not 0: a type of 3 is written as 1. The caller's card is
    // changed too, and DealSendCard depends on that when it compares with 1.
    if (card.type != 0)
        card.type = 1;
    return CardJson::Write(card);
}

SendAnswer OutgoingMedia::SendSingleCard(std::string& msgid, double& oleTime, const std::string& peerJid,
                                         const CardInfo& card)
{
    if (own.host.IsOffline())
        return kSendOffline;
    MsgInfo job = own.NewJob(card.type == 0 ? MSG_SINGLE_FRIEND_CARD : MSG_SINGLE_MEMBER_CARD, msgid, oleTime);
    own.ToPeer(job, peerJid);
    job.delay = 0;
    return QueueCard(job, card);
}

SendAnswer OutgoingMedia::SendRoomCard(std::string& msgid, double& oleTime, const std::string& roomJid,
                                       const CardInfo& card)
{
    if (own.host.IsOffline())
        return kSendOffline;
    MsgInfo job = own.NewJob(card.type == 0 ? MSG_ROOM_FRIEND_CARD : MSG_ROOM_MEMBER_CARD, msgid, oleTime);
    // The caller gives no room id here, so it is taken from the room's JID.
    OwnMessages::ToRoom(job, chatcore::jid::uid(roomJid), roomJid);
    return QueueCard(job, card);
}

SendAnswer OutgoingMedia::QueueCard(MsgInfo& job, const CardInfo& card)
{
    job.card = card;
    if (job.card.type != 0)
        job.card.type = 1;
    // Until the send worker runs, msgdata holds the short label, which is what the message shows
    // with. DealSendCard replaces it with the card's JSON before the message is stored.
    job.msgdata = MsgSummaryLabel(job.msgtype);
    return own.ShowAndQueue(job);
}

bool OutgoingMedia::DealSendCard(MsgInfo& job)
{
    // Comes before the type test because BuildCardJson also brings the type to 0 or 1. The member
    // card's numeric fields are sent as text.
    job.msgdata = BuildCardJson(job.card);
    const CardInfo& card = job.card;
    if (card.type == 1) {
        OrgCardInfo payload;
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
        own.StoreAndSend(job, payload, &chatcore::IMLogic::SendOrgCard);
    } else {
        FriendCardInfo payload;
        payload.jid = card.jid;
        payload.name = card.name;
        payload.icon = card.icon;
        own.StoreAndSend(job, payload, &chatcore::IMLogic::SendFriendCard);
    }
    return true;
}

// ---- Voice files

std::string OutgoingMedia::AmrPathOf(const std::string& wavPath)
{
    // The folder is split off first so that a dot in its name is not taken for the extension's:
    // "/a.b/voice" gives "/a.b/voice.amr", and "/a.b/voice.1.wav" gives "/a.b/voice.1.amr". Either
    // kind of slash ends the folder.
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
    // Removes a file left by an earlier conversion; if wavToAmr then writes nothing, the old
    // recording is not uploaded in place of the new one.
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
    // Filled once the upload has succeeded, so a failure leaves nothing stored. The size is that
    // of the converted AMR file, not of the recording.
    job.voiceurl = answer;
    job.voicepath = amrPath;
    job.pictext = "amr";
    job.filesizevalue = static_cast<std::uint64_t>(getFileSize(amrPath));
    own.StoreUnsent(job);
    return true;
}

bool OutgoingMedia::SendSingleVoiceFile(const std::string& peerJid, const std::string& wavPath)
{
    std::string msgid;
    double oleTime = 0;
    MsgInfo job = own.NewJob(MSG_SINGLE_VOICE, msgid, oleTime);
    own.ToPeer(job, peerJid);
    // The order matters: the recording is uploaded and stored before the connection is looked at,
    // so false can also mean that it was stored while the chat connection was down.
    return StoreVoiceFile(job, wavPath) && !own.host.IsOffline();
}

bool OutgoingMedia::SendRoomVoiceFile(const std::string& roomid, const std::string& roomJid, const std::string& wavPath)
{
    std::string msgid;
    double oleTime = 0;
    MsgInfo job = own.NewJob(MSG_ROOM_VOICE, msgid, oleTime);
    OwnMessages::ToRoom(job, roomid, roomJid);
    if (!StoreVoiceFile(job, wavPath))
        return false;
    // Shown after it has been stored, so a recording that failed to convert or upload does not
    // appear in the room. As in the one-to-one case, being offline changes the answer but not what
    // was stored.
    own.ShowQueued(job);
    return !own.host.IsOffline();
}
