/*
 * Reads the emoticon table from XML into two groups and answers look-ups by position or by name.
 * load fills copies of the groups, moves them in, then rebuilds the name index, whose pointers
 * refer to the groups' own elements. Pointers from item or find therefore must not be kept across
 * another load.
 */
#include "ui/chat/logic/FaceTable.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {

// Groups are sized by their "size" attribute, bounded so a broken file
// cannot ask for an absurd allocation.
constexpr int maxGroupSize = 4096;

// Makes `size` slots and fills them in order, so `size` equals the vector's length, which
// FaceTable::item relies on. With size 3 and two "em" elements the third slot stays blank; with
// size 2 a third element is skipped.
void readGroup(QXmlStreamReader& xml, std::vector<FaceItem>& items, int& size)
{
    bool ok = false;
    int declared = xml.attributes().value("size").toInt(&ok);
    if (!ok || declared < 0)
        declared = 0;
    size = std::min(declared, maxGroupSize);
    items.assign(std::size_t(size), FaceItem());
    int filled = 0;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("em") && filled < size) {
            FaceItem& item = items[std::size_t(filled++)];
            // The id must be read first, because readElementText moves the reader on to the end
            // tag.
            item.id = xml.attributes().value("id").toString().toStdString();
            item.name = xml.readElementText().toUtf8().toStdString();
        } else {
            xml.skipCurrentElement();
        }
    }
}

}  // namespace

QString facePicturePath(const QString& id)
{
    return QString(":/Res/FaceMgr/em/%1.png").arg(id);
}

bool FaceTable::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("face"))
        return false;
    // Starting from the current groups means that a group absent from the file keeps its entries.
    std::vector<FaceItem> classicRead = classicItems;
    std::vector<FaceItem> otherRead = otherItems;
    int classicRead_ = classicSize;
    int otherRead_ = otherSize;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("clasic"))
            readGroup(xml, classicRead, classicRead_);
        else if (xml.name() == QLatin1String("other"))
            readGroup(xml, otherRead, otherRead_);
        else
            xml.skipCurrentElement();
    }
    classicItems = std::move(classicRead);
    otherItems = std::move(otherRead);
    classicSize = classicRead_;
    otherSize = otherRead_;
    // Rebuilt only after the moves, so the pointers refer to the final elements. emplace keeps the
    // first entry of a name, so a classic one wins over a duplicate in the other group.
    byName.clear();
    for (const auto* group : {&classicItems, &otherItems}) {
        for (const FaceItem& item : *group) {
            if (!item.name.empty())
                byName.emplace(item.name, &item);
        }
    }
    return true;
}

const FaceItem* FaceTable::item(int i) const
{
    if (i < 0)
        return nullptr;
    if (i < classicSize)
        return &classicItems[std::size_t(i)];
    // With 100 classic entries, index 105 is element 5 of the other group.
    if (i - classicSize < otherSize)
        return &otherItems[std::size_t(i - classicSize)];
    return nullptr;
}

const FaceItem* FaceTable::find(const char* name) const
{
    // The map's key is a std::string, which cannot be built from a null pointer.
    if (!name)
        return nullptr;
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}
