#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "foundation/PictureUtil.h"
#include "records/CardInfo.h"
#include "records/MsgInfo.h"
#include "records/SendAnswer.h"

class FolderSource;
class JobHandlers;
class MediaServices;
class OwnMessages;

// Pictures, custom emoticons, cards and voice files sent into one-to-one
// conversations and rooms, and the workers that bulletin pictures and
// emoticons share. As with text, an entry on the GUI thread gives the
// message its id and time, lists it in the session list and queues a job
// (OwnMessages); what must be uploaded is uploaded beside the send queue
// (OutgoingUploads) and queued once it has its address, in its
// conversation's turn; the SendMsg thread stores the message and only then
// hands the packet to the chat client.
//
// A picture or voice upload that fails leaves the message stored in the
// failed state (MSGSTATE_TIMEOUT) with a send time-out event, never sent.
class OutgoingMedia {
public:
    OutgoingMedia(OwnMessages& own, MediaServices& media, FolderSource& folders);

    // ---- Pictures: queued, offline, or unreadable when the file's name is
    // of no format pictures travel in, there is no such file, or no bytes
    // (the out time is then already set). The answer comes before the
    // picture is decoded: its full picture and preview are made in its
    // upload step, beside the window thread; one that cannot be made
    // (unreadable) or whose full picture as sent is over
    // kMaxPictureFileBytes (too large) is stored as failed in its turn, and
    // the windows told why (CMsgSendTimeOut::refused).
    SendAnswer SendSinglePictData(std::string& msgid, double& oleTime, const std::string& peerJid, const char* bytes,
                                  int length);
    SendAnswer SendSinglePict(std::string& msgid, double& oleTime, const std::string& peerJid, const std::string& path);
    SendAnswer SendRoomPictData(std::string& msgid, double& oleTime, const std::string& roomid,
                                const std::string& roomJid, const char* bytes, int length);
    SendAnswer SendRoomPict(std::string& msgid, double& oleTime, const std::string& roomid, const std::string& roomJid,
                            const std::string& path);
    // The addressed picture job shown and queued behind the writing of its
    // full picture and preview from a file or from memory, and its upload;
    // why not when it is refused at once.
    SendAnswer QueuePictureFile(MsgInfo& job, const std::string& path);
    SendAnswer QueuePictureData(MsgInfo& job, const char* bytes, int length);
    // Beside the send queue (OutgoingUploads): uploads the full picture and
    // completes the job with its address and its preview's text and size;
    // the job keeps no address when the upload failed.
    void UploadPicture(MsgInfo& job);
    // SendMsg thread, jobs 2, 5 and 15: sends the uploaded picture with its
    // preview; one that could not be made or whose upload failed is stored
    // as failed.
    bool DealSendPicture(MsgInfo& job);

    // The reduced full picture ("<id>.<fmt>") and its preview
    // ("<id>_nail.<fmt>"), in the conversation's folders of full pictures
    // and previews (DocumentsLayout); false when the format has no encoder
    // or a file could not be written.
    bool CopyPictToYuanTuDirAndCreateNailFromMemData(const std::string& convId, const std::string& msgid,
                                                     const char* bytes, int length, std::string& fullPath,
                                                     std::string& previewPath, std::string& format);
    bool CopyPictToYuanTuDirAndCreateNail(const std::string& convId, const std::string& msgid,
                                          const std::string& source, std::string& fullPath, std::string& previewPath,
                                          std::string& format);
    // Qt's name of the format the path's name says (pictureformat::ofFileName:
    // "x.JPG" and "x" are "jpeg"); for another extension, that extension
    // lower-cased, which no sender takes.
    static std::string GetLocalPictFormat(const std::string& path);
    // Saves a screenshot as "<screenshot folder><new id>.png".
    void GetNewCutPictPath(const char* bytes, int length, std::string& path);

    // The preview as the packet carries it: Base64 with CR LF after every
    // 64 characters, and its byte count; "" and 0 when unreadable.
    static std::string EncodePreview(const std::string& previewPath, int& size);
    // Previews stay below this many bytes, so that the Base64 text fits well
    // inside one stanza of the chat server (Prosody's default limit is
    // 256 KiB); a larger one is scaled down.
    static constexpr int kMaxPreviewBytes = 96 * 1024;
    // True for an upload answer that is a plain http(s) address.
    static bool IsFileAddress(const std::string& answer);

    // ---- Custom emoticons: queued or offline.
    SendAnswer SendSingleEmotion(std::string& msgid, double& oleTime, const std::string& peerJid,
                                 const std::string& text);
    SendAnswer SendRoomEmotion(std::string& msgid, double& oleTime, const std::string& roomid,
                               const std::string& roomJid, const std::string& text);
    bool DealSendEmotion(MsgInfo& job);  // jobs 11, 12 and 14

    // ---- Cards: queued or offline. A card type other than 0 is sent as
    // an organisation-member card.
    SendAnswer SendSingleCard(std::string& msgid, double& oleTime, const std::string& peerJid, const CardInfo& card);
    SendAnswer SendRoomCard(std::string& msgid, double& oleTime, const std::string& roomJid, const CardInfo& card);
    bool DealSendCard(MsgInfo& job);  // jobs 7 to 10
    // The card's JSON body: the six friend keys for type 0, else the
    // sixteen member keys with "type" 1 (and the card's type set to 1).
    static std::string BuildCardJson(CardInfo& card);

    // ---- Voice files: a WAV recording becomes "<same folder>/<name>.amr",
    // is uploaded and stored as an own voice message; nothing is sent.
    // False for an empty path, a failed upload, or offline at the end.
    bool SendSingleVoiceFile(const std::string& peerJid, const std::string& wavPath);
    bool SendRoomVoiceFile(const std::string& roomid, const std::string& roomJid, const std::string& wavPath);
    // "<folder>/<name>.amr" beside "<folder>/<name>.<ext>".
    static std::string AmrPathOf(const std::string& wavPath);
    // Converts and uploads; the answer is the voice file's address.
    bool ConvertAndUploadVoice(const std::string& wavPath, std::string& amrPath, std::string& answer);
    // Converts the recording, uploads it and stores the addressed job as an
    // own voice message; false for an empty path or a failed upload.
    bool StoreVoiceFile(MsgInfo& job, const std::string& wavPath);

    // Uploads the file; true with a checked address.
    bool Upload(const std::string& path, std::string& answer);

    // Its workers of queued jobs, into the engine's table while the engine is built.
    void RegisterJobs(JobHandlers& jobs);

private:
    // Writes the full picture and the preview where the paths say.
    using MakePicture = std::function<PictureCopy(const std::string& full, const std::string& preview)>;
    SendAnswer QueuePicture(MsgInfo& job, const std::string& format, MakePicture make);
    // In the upload step: the files the job names made, or why not (nothing
    // of them is left then).
    static SendAnswer MadePicture(const MsgInfo& job, const MakePicture& make);
    // Why a part was refused in its upload step, kept for the SendMsg
    // thread, which stores it as failed in its turn.
    void NoteRefused(const std::string& msgid, SendAnswer refused);
    SendAnswer TakeRefused(const std::string& msgid);
    SendAnswer QueueCard(MsgInfo& job, const CardInfo& card);

    OwnMessages& own;
    MediaServices& media;
    FolderSource& folders;
    std::mutex refusedLock;
    std::map<std::string, SendAnswer> refusedParts;  // by message id
};
