#include "messaging/AppearBatches.h"

#include "foundation/StringUtil.h"

std::string AppearBatches::UnescapeSignature(const std::string& text)
{
    std::string out = replaceAll(text, "&amp;", "&");
    out = replaceAll(out, "&lt;", "<");
    out = replaceAll(out, "&gt;", ">");
    return replaceAll(out, "&quot;", "\"");
}

// snapshot entry   item's photourl                        fetch  status  list
// none             any                                    yes    3       added
// url empty        not empty                              yes    3       changed
// url empty        empty                                  no     -       changed
// url set          different, not empty                   yes    2 (+old path)  changed
// url set          equal, item has no local path          yes    3       changed
// url set          equal, item has a local path           no     -       neither
// url set          empty                                  no     -       neither
// A fetch that leaves no file changes none of the item's fields; the item
// still goes to its list.
void AppearBatches::ClassifyBatch(const std::map<int, UidAppearInfo>& snapshot, std::list<UidAppearInfo> items,
                                  const Fetch& fetch, std::list<UidAppearInfo>& changed,
                                  std::list<UidAppearInfo>& added)
{
    for (UidAppearInfo& item : items) {
        item.signature = UnescapeSignature(item.signature);
        auto take = [&](int status, const std::string* oldPath) {
            std::string path;
            if (!fetch(item.photourl, path))
                return;
            item.photourllocalstore = path;
            item.photostatus = status;
            if (oldPath)
                item.oldphotourllocalstore = *oldPath;
        };
        const auto entry = snapshot.find(item.uid);
        if (entry == snapshot.end()) {
            take(3, nullptr);
            added.push_back(item);
            continue;
        }
        const UidAppearInfo& known = entry->second;
        if (known.photourl.empty()) {
            if (!item.photourl.empty())
                take(3, nullptr);
            changed.push_back(item);
        } else if (item.photourl.empty()) {
            // nothing to do
        } else if (item.photourl != known.photourl) {
            take(2, &known.photourllocalstore);
            changed.push_back(item);
        } else if (item.photourllocalstore.empty()) {
            take(3, nullptr);
            changed.push_back(item);
        }
    }
}

void AppearBatches::ClassifyRosterAppear(const std::map<int, UidAppearInfo>& snapshot, std::list<UidAppearInfo> items,
                                         const Fetch& fetch, std::list<UidAppearInfo>& changed,
                                         std::list<UidAppearInfo>& added)
{
    for (UidAppearInfo& item : items) {
        std::string path;
        if (!item.photourl.empty() && fetch(item.photourl, path))
            item.photourllocalstore = path;
        const auto entry = snapshot.find(item.uid);
        if (entry == snapshot.end())
            added.push_back(item);
        else if (entry->second.photourllocalstore != item.photourllocalstore ||
                 entry->second.signature != item.signature)
            changed.push_back(item);
    }
}
