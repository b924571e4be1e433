#pragma once

#include <QImage>
#include <QPixmap>
#include <QMetaType>
#include <QRect>
#include <QString>

#include <cstdint>
#include <string>

#include "records/CmsGroupInfo.h"
#include "records/CmsMemberInfoEx.h"
#include "records/CmsOrgInfo.h"
#include "records/RoomInfo.h"
#include "records/RosterInfo.h"
#include "records/SubAskData.h"

class QListWidgetItem;
class QTreeWidgetItem;

// The records that list and tree rows carry in column 0 under Qt::UserRole,
// each as the Qt meta-type of its pointer. Pictures point into the avatar
// cache, which outlives every row.

// One row of the recent-session list; owned by the session list.
struct SESSIONSTRUCT {
    RoomInfo* info = nullptr;   // the session list's own copy of the conversation
    QString timeText;           // display time of info->roomdate
    QImage* picture = nullptr;  // one-to-one peers with a picture file only
    QListWidgetItem* item = nullptr;
};

// One row of the friend tree: a group header, a friend or a pending request.
struct FRIENDITEMSTRUCT {
    int type = 0;                     // 0 group header, 1 friend, 2 request
    QTreeWidgetItem* item = nullptr;  // a friend's row under "我的好友"
    QString title;                    // group headers
    RosterInfo* info = nullptr;       // friends: owned by the contacts data cache
    SubAskData* ask = nullptr;        // requests: owned by the friend tree
    QImage* picture = nullptr;        // friends with a picture file only
};

// The common head of the organisation tree's rows.
struct ORGITEMSTRUCT {
    virtual ~ORGITEMSTRUCT() = default;
    int type = -1;        // 0 organisation, 1 group, 2 member
    int level = 0;        // indentation depth, 0 for organisations
    bool loaded = false;  // children filled in once
    int reserved = 0;
};

struct ORGNODESTRUCT : ORGITEMSTRUCT {
    CmsOrgInfo* org = nullptr;
};

struct GRPNODESTRUCT : ORGITEMSTRUCT {
    CmsGroupInfo* group = nullptr;
};

struct MEMBNODESTRUCT : ORGITEMSTRUCT {
    const CmsMemberInfoEx* member = nullptr;  // never changed through the row
    QImage* picture = nullptr;
};

// One member row of a bulletin publishing window; the member record is owned
// by the window, the picture is the row's own.
struct BULLETINMEMBERSTRUCT {
    CmsMemberInfoEx* member = nullptr;
    QPixmap picture;  // the member's picture file, else the default person
};

// One person of the local search's index; not a row record.
// Packed so that the index's link by person fits in the bytes malloc rounds
// each entry up to anyway: 50,000 members cost no more heap with it.
struct PYItem {
    QRect rect;             // top and bottom set by the search
    unsigned uid = 0;       // the person, as the index's link by person knows it
    std::int16_t type = 1;  // 1 friend, 2 organisation member
    bool matched = false;
    bool hovered = false;
    const RosterInfo* roster = nullptr;       // friends
    const CmsMemberInfoEx* member = nullptr;  // members
    QImage* picture = nullptr;
    PYItem* samePersonBucket = nullptr;  // the index's next entry of the same bucket
};

Q_DECLARE_METATYPE(SESSIONSTRUCT*)
Q_DECLARE_METATYPE(FRIENDITEMSTRUCT*)
Q_DECLARE_METATYPE(ORGITEMSTRUCT*)
Q_DECLARE_METATYPE(BULLETINMEMBERSTRUCT*)
// The keywords and uids that the contacts signals carry.
Q_DECLARE_METATYPE(std::string)

// Registers the row records' pointer types under their names
// ("SESSIONSTRUCT*", ...); safe to call more than once.
void registerContactRecords();
