#pragma once

#include <QImage>
#include <QMetaType>
#include <QString>

#include "records/MsgInfo.h"
#include "records/RoomInfo.h"
#include "records/RoomUserInfo.h"

// The row records of the room, invitation and bulletin windows, each kept in
// column 0 under Qt::UserRole as the Qt meta-type of its pointer.

// One member row of a room window. The member record belongs to the window;
// the picture points into the avatar cache.
struct ROOMMEMBSTRUCT {
    RoomUserInfo* member = nullptr;
    QImage* picture = nullptr;  // null without a local picture file
};

// One row of the invitation picker's chosen people.
struct INVITEDITEMSTRUCT {
    enum { Present = 0, Friend = 1, OrgMember = 2 };
    int type = Present;
    // ROOMMEMBSTRUCT (present), FRIENDITEMSTRUCT (friend) or MEMBNODESTRUCT
    // (organisation member); not owned.
    void* item = nullptr;
};

// One row of a bulletin reader; the message belongs to the reader.
struct BULLETINITEMSTRUCT {
    MsgInfo* msg = nullptr;
    QString time;    // the message date in the session list's short form
    QString sender;  // the name its sender is shown under (senderNameOf)
};

// One row of a list of conversations painted by GroupItemDelegate; neither
// pointer is owned.
struct GROUPSTRUCT {
    RoomInfo* room = nullptr;
    QImage* picture = nullptr;
};

Q_DECLARE_METATYPE(ROOMMEMBSTRUCT*)
Q_DECLARE_METATYPE(GROUPSTRUCT*)
Q_DECLARE_METATYPE(INVITEDITEMSTRUCT*)
Q_DECLARE_METATYPE(BULLETINITEMSTRUCT*)

// Registers the pointer types under their names ("ROOMMEMBSTRUCT*",
// "GROUPSTRUCT*", ...);
// safe to call more than once.
void registerRoomRecords();
