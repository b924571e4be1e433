#pragma once

#include <QString>

#include <map>
#include <string>
#include <vector>

// One emoticon: its number as text (its picture is ":/Res/FaceMgr/em/<id>.png")
// and its name, which travels between square brackets inside text messages.
struct FaceItem {
    std::string id;
    std::string name;
};

// The emoticon table read from face.xml: the classic group (sent inside text)
// and the other group (sent alone when first in the box). Numbers run 1, 2,
// ... over the classic group first, so number n is item(n - 1). One table for
// the process (Singleton<FaceTable>); GUI thread only.
class FaceTable {
public:
    static constexpr const char* defaultPath = ":/Res/FaceMgr/face.xml";

    // Reads the table; a file that cannot be opened, or has no root "face",
    // leaves the table as it is. False then.
    bool load(const QString& path = QString::fromLatin1(defaultPath));
    // Classic entries first; null outside the table.
    const FaceItem* item(int i) const;
    // The entry of a name; the table is not changed by a look-up.
    const FaceItem* find(const char* name) const;
    int classicCount() const { return classicSize; }
    int otherCount() const { return otherSize; }
    const std::vector<FaceItem>& classic() const { return classicItems; }
    const std::vector<FaceItem>& other() const { return otherItems; }

private:
    std::vector<FaceItem> classicItems;
    std::vector<FaceItem> otherItems;
    int classicSize = 0;
    int otherSize = 0;
    std::map<std::string, const FaceItem*> byName;
};

// The resource name of an emoticon's picture.
QString facePicturePath(const QString& id);
