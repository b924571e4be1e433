#pragma once

// The one numbering of send jobs, receive jobs and stored messages (the
// `msgtype` column of im.db). A number may mean a send job, a receive job and a
// stored message at once; the names below say the stored/receive meaning first.
// Negative values are room notices: unread counts and totals leave them out.
enum MsgType : int {
    MSG_ROOM_ENTER_NOTICE = -2,  // notice: a member entered the room
    MSG_ROOM_LEAVE_NOTICE = -1,  // notice: a member left; send job: leave a room
    MSG_SINGLE_TEXT = 0,
    MSG_ROOM_TEXT = 1,
    MSG_SINGLE_PICTURE = 2,
    MSG_SINGLE_VOICE = 3,
    MSG_ROOM_RENAME = 4,  // send job only
    MSG_ROOM_PICTURE = 5,
    MSG_ROOM_VOICE = 6,
    MSG_SINGLE_FRIEND_CARD = 7,
    MSG_SINGLE_MEMBER_CARD = 8,
    MSG_ROOM_FRIEND_CARD = 9,
    MSG_ROOM_MEMBER_CARD = 10,
    MSG_SINGLE_EMOTION = 11,
    MSG_ROOM_EMOTION = 12,
    MSG_BULLETIN_TEXT = 13,
    MSG_BULLETIN_EMOTION = 14,
    MSG_BULLETIN_PICTURE = 15,
    MSG_BULLETIN_VOICE = 16,
    MSG_BULLETIN_FRIEND_CARD = 17,
    MSG_BULLETIN_MEMBER_CARD = 18,
    MSG_ADD_FRIEND = 19,     // send job only
    MSG_AGREE_FRIEND = 20,   // send job only
    MSG_REJECT_FRIEND = 21,  // send job only
    MSG_DEL_FRIEND = 22,     // send job only
    // The four friend notices' receive jobs, each with its worker and the XMPP
    // presence type that queues it; 25 and 26 carry the notices of each
    // other's names, as the chat client's sink numbers them.
    MSG_SUBSCRIBE = 23,         // DealSubscribe: a peer asks to become a friend ("subscribe")
    MSG_SUBSCRIBED = 24,        // DealSubscribed: a peer accepted the user's request ("subscribed")
    MSG_UNSUBSCRIBE = 25,       // DealUnsubscribe: a peer cancels the subscription ("unsubscribed")
    MSG_UNSUBSCRIBED = 26,      // DealUnsubscribed: a peer removed the user ("unsubscribe")
    MSG_SINGLE_CHAT_BACK = 27,  // receive job: server receipt, one-to-one
    MSG_ROOM_CHAT_BACK = 28,    // receive job: server receipt, room
    MSG_VCARD = 29,             // receive job
    MSG_ORG_CHANGED = 30,       // receive job: organisation-change notice
    MSG_ORG_INVITED = 31,       // receive job: organisation invitation
    MSG_LEAVE_ROOM = 32,        // receive job: a member left or was removed
    MSG_SINGLE_FILE_SENT = 33,
    MSG_SINGLE_FILE_RECV = 34,
    MSG_ROOM_FILE_SENT = 35,
    MSG_ROOM_FILE_RECV = 36,
    MSG_ROOM_CACHED_RESEND = 37,     // send job only
    MSG_INVITE_TO_ROOM = 38,         // send job only
    MSG_INVITE_GROUP_TO_ROOM = 39,   // send job only
    MSG_REMOVE_ROOM_MEMBER = 40,     // send job only
    MSG_CLEAR_BULLETIN_UNREAD = 41,  // send job only
    MSG_MARK_SESSION_READ = 42,      // send job only
    MSG_BULLETIN_FILE_RECV = 43,
    MSG_BULLETIN_FILE_SENT = 44,
    MSG_VIEW_BIG_PICT = 45,  // send job only
    // One past the last kind: a new kind goes before it, and the job tables
    // (messaging/DispatchTables) and the windows' display
    // (ui/chat/logic/MessageDisplay) do not build until they have it.
    MSG_TYPE_END
};

// Delivery states kept in `msgstate`.
enum MsgState : int {
    MSGSTATE_SENDING = 0,    // sent by the account, not yet confirmed
    MSGSTATE_CONFIRMED = 1,  // the server's receipt arrived
    MSGSTATE_RECEIVED = 3,   // received from a peer
    MSGSTATE_TIMEOUT = 5,    // the send time-out scan found it overdue
};

// Kinds of conversation kept in `roomtype`.
enum RoomType : int {
    ROOMTYPE_SINGLE = 2,
    ROOMTYPE_GROUP = 3,
    ROOMTYPE_BULLETIN = 5,
};
