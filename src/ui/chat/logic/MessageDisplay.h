#pragma once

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
