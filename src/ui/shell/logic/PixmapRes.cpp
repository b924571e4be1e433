/*
 * Pictures are read lazily: load only notes a path per id, and the first find for an id reads the
 * file and keeps the result for later calls.
 */
#include "ui/shell/logic/PixmapRes.h"

namespace {
const char* const kPictures[] = {
    ":/Res/MainPanel/Session/unread.png", ":/Res/FileTransfer/success_icon.png",
    ":/images/TreeCtrl/icon.png",         ":/Res/FileTransfer/blue.png",
    ":/Res/FileTransfer/grey.png",        ":/Res/ChatFrame/file_bg.png",
    ":/Res/ChatFrame/card_bg.png",        ":/Res/Audio/bg.png",
    ":/Res/ChatFrame/block_dot.png",      ":/Res/ChatFrame/info_bg.png",
    ":/Res/Audio/play_icons.png",
};
}

PixmapRes::PixmapRes()
{
    table.insert(0, QPixmap());
}

void PixmapRes::load()
{
    int id = 1;
    for (const char* path : kPictures) {
        // Drops a picture already read, so the next find reads it anew; pointers to it from
        // earlier finds end here.
        table.remove(id);
        unread.insert(id++, QString::fromLatin1(path));
    }
}

const QPixmap* PixmapRes::find(int id) const
{
    // Paths stay in unread after reading, so the table must be asked first.
    auto it = table.constFind(id);
    if (it != table.constEnd())
        return &it.value();
    auto path = unread.constFind(id);
    if (path == unread.constEnd())
        return nullptr;
    return &table.insert(id, QPixmap(path.value())).value();
}
