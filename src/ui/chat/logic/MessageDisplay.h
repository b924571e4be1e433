#pragma once

#include <QString>

#include <string>

#include "chat/FtInfo.h"
#include "records/MsgInfo.h"

class ChatEngine;

// How a stored message shows in the conversation windows, the message
// manager and the bulletins' list. Every kind of records/MsgType.h is named
// in shownAs, so a new kind does not build until its display is decided.
enum class Shown {
    Nothing,  // notices, jobs and kinds no window shows
    Text,     // text and emoticons
    Picture,
    Voice,
    Card,  // a friend's or a member's card
    FileSent,
    FileReceived,
    RoomFileReceived,  // a room's received file: a transfer row in a conversation
};

Shown shownAs(int msgtype);

// A stored file message as its file object shows it: the path it names (a
// received file's stored copy once downloaded, else the name it was offered
// under) and its state: Finished when the file is there (sent, or received
// in full), with the success mark, its caption and the open buttons; Other
// for a file never received, or an own file whose upload failed or is still
// going, which has none of them.
struct StoredFile {
    std::string path;
    FtNotice state = FtNotice::Other;
};
StoredFile storedFile(const MsgInfo& msg, bool sent);

// The line under a file object's name in a state: empty unless done.
QString fileObjectCaption(FtNotice state, bool sent);

// The name a line is shown under: the one the user knows for its sender
// (`fromuid`), his number while nobody is known; a name he is given later
// takes its place (BaseChatBrowser::renameSender).
std::string senderNameOf(ChatEngine& engine, const MsgInfo& msg);
