#pragma once

#include <QMap>
#include <QPixmap>

// The small pictures that the item painters draw many times, by fixed id
// (1 unread badge ... 11 voice play strip); id 0 is the empty picture.
class PixmapRes {
public:
    PixmapRes();
    // Gives ids 1 to 11 their resource files; each picture is read the
    // first time it is asked for, and one that fails stays null.
    void load();
    // The picture of `id`, or null when the table has no such id.
    const QPixmap* find(int id) const;

private:
    // Pictures already read; a QMap keeps each one where it is as others
    // are added, so the references handed out stay good.
    mutable QMap<int, QPixmap> table;
    QMap<int, QString> unread;
};
