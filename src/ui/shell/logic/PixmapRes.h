#pragma once

#include <QMap>
#include <QPixmap>

// The small pictures that the item painters draw many times, by fixed id
// (1 unread badge ... 11 voice play strip); id 0 is the empty picture.
class PixmapRes {
public:
    PixmapRes();
    // Ids 1 to 11 from the resource files; a picture that fails stays null.
    void load();
    // The picture of `id`, or null when the table has no such id.
    const QPixmap* find(int id) const;

private:
    QMap<int, QPixmap> table;
};
