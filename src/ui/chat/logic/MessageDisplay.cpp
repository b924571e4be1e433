#include "ui/chat/logic/MessageDisplay.h"

#include "ui/chat/logic/ChatEngine.h"

#include "records/MsgType.h"

Shown shownAs(int msgtype)
{
    // No default: the compiler names a kind left out.
    switch (static_cast<MsgType>(msgtype)) {
    case MSG_SINGLE_TEXT:
    case MSG_ROOM_TEXT:
    case MSG_SINGLE_EMOTION:
    case MSG_ROOM_EMOTION:
    case MSG_BULLETIN_TEXT:
    case MSG_BULLETIN_EMOTION:
        return Shown::Text;
    case MSG_SINGLE_PICTURE:
    case MSG_ROOM_PICTURE:
    case MSG_BULLETIN_PICTURE:
        return Shown::Picture;
    case MSG_SINGLE_VOICE:
        return Shown::Voice;
    // Room and bulletin voice messages are kept but not shown.
    case MSG_ROOM_VOICE:
    case MSG_BULLETIN_VOICE:
        return Shown::Nothing;
    case MSG_SINGLE_FRIEND_CARD:
    case MSG_SINGLE_MEMBER_CARD:
    case MSG_ROOM_FRIEND_CARD:
    case MSG_ROOM_MEMBER_CARD:
    case MSG_BULLETIN_FRIEND_CARD:
    case MSG_BULLETIN_MEMBER_CARD:
        return Shown::Card;
    case MSG_SINGLE_FILE_SENT:
    case MSG_ROOM_FILE_SENT:
        return Shown::FileSent;
    case MSG_SINGLE_FILE_RECV:
        return Shown::FileReceived;
    case MSG_ROOM_FILE_RECV:
        return Shown::RoomFileReceived;
    // A bulletin's file shows only as its summary in the bulletins' list.
    case MSG_BULLETIN_FILE_RECV:
    case MSG_BULLETIN_FILE_SENT:
    // Room notices show as they arrive (pages of the store leave them out).
    case MSG_ROOM_ENTER_NOTICE:
    case MSG_ROOM_LEAVE_NOTICE:
    // Jobs only.
    case MSG_ROOM_RENAME:
    case MSG_ADD_FRIEND:
    case MSG_AGREE_FRIEND:
    case MSG_REJECT_FRIEND:
    case MSG_DEL_FRIEND:
    case MSG_SUBSCRIBE:
    case MSG_SUBSCRIBED:
    case MSG_UNSUBSCRIBE:
    case MSG_UNSUBSCRIBED:
    case MSG_SINGLE_CHAT_BACK:
    case MSG_ROOM_CHAT_BACK:
    case MSG_VCARD:
    case MSG_ORG_CHANGED:
    case MSG_ORG_INVITED:
    case MSG_LEAVE_ROOM:
    case MSG_ROOM_CACHED_RESEND:
    case MSG_INVITE_TO_ROOM:
    case MSG_INVITE_GROUP_TO_ROOM:
    case MSG_REMOVE_ROOM_MEMBER:
    case MSG_CLEAR_BULLETIN_UNREAD:
    case MSG_MARK_SESSION_READ:
    case MSG_VIEW_BIG_PICT:
    case MSG_TYPE_END:
        return Shown::Nothing;
    }
    return Shown::Nothing;
}

StoredFile storedFile(const MsgInfo& msg, bool sent)
{
    StoredFile file;
    if (sent) {
        file.path = msg.filestore;
        const bool unfinished =
            msg.fileup == 0 && (msg.msgstate == MSGSTATE_TIMEOUT || msg.msgstate == MSGSTATE_SENDING);
        file.state = unfinished ? FtNotice::Other : FtNotice::Finished;
    } else {
        // filedown is 2 after a download that left no file.
        file.path = msg.filedown ? msg.filestore : msg.filename;
        file.state = msg.filedown == 1 ? FtNotice::Finished : FtNotice::Other;
    }
    return file;
}

QString fileObjectCaption(FtNotice state, bool sent)
{
    if (state != FtNotice::Finished)
        return QString();
    return sent ? "文件发送成功" : "文件接收完成";
}

std::string senderNameOf(ChatEngine& engine, const MsgInfo& msg)
{
    if (msg.fromuid.empty())
        return msg.sendnick;
    // Whatever the row holds (older rows kept a nick the sender wrote): the
    // name he is shown under, his number until somebody names him.
    return engine.ShownName(msg.fromuid);
}
