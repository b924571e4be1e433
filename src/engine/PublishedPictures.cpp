#include "engine/PublishedPictures.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "foundation/PathUtil.h"

const char PublishedPictures::kListName[] = "published.list";

namespace {

// Tabs and line ends would break the list's lines; no address or JID of
// the chat server holds a control character.
bool fitsList(const PublishedPictures::Item& item)
{
    for (const std::string* text : {&item.jid, &item.uid, &item.url}) {
        if (text->empty())
            return false;
        for (char c : *text) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return false;
        }
    }
    return true;
}

}  // namespace

PublishedPictures::PublishedPictures(PictureDownloads& downloadsRef, AccountFolders& foldersRef,
                                     AccountSession& sessionRef)
    : downloads(downloadsRef), folders(foldersRef), session(sessionRef)
{}

PublishedPictures::~PublishedPictures()
{
    Stop();
}

void PublishedPictures::Stop()
{
    queue.Stop();
}

void PublishedPictures::Fetch(const Item& item, Done done, const AccountSession::Ticket& ticket)
{
    // Only the deployment's file servers, as for a message's picture on
    // arrival: any other address would have every friend's client request
    // whatever host and port the publisher names.
    if (!fitsList(item) || !downloads.FetchesOnArrival(item.url))
        return;
    const std::string path = downloads.AppearPathOf(item.url);
    if (path.empty())
        return;
    // A picture fetched before is the person's again: nothing older is
    // fetched any more, and nothing is stored or told.
    const bool known = fileExists(path);
    // Remembered before the worker can end its fetch and forget it.
    if (!session.Run(ticket, [&] { Remember(item, known ? kForget : kPut); }))
        return;
    queue.Queue([&](std::list<Job>& waiting) {
        bool sameRunning = false;
        bool endedOlder = false;
        for (Running& each : running) {
            if (each.item.uid != item.uid || each.replaced)
                continue;
            if (!known && each.item.url == item.url) {
                sameRunning = true;
            } else {
                // An older address is not wanted any more: its fetch ends now.
                each.replaced = true;
                endedOlder = true;
            }
        }
        // In the place of the one it replaces, never behind others.
        auto place = waiting.end();
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (it->item.uid == item.uid)
                place = it = waiting.erase(it);
            else
                ++it;
        }
        if (endedOlder)
            place = waiting.begin();
        if (known || sameRunning)
            return false;
        waiting.insert(place, Job{item, std::move(done), ticket, {}});
        return true;
    });
}

void PublishedPictures::RunJob(Job& job)
{
    const Running& mine = *job.running;
    // The avatar folder is the signed-in account's: after the end it may be
    // the next one's.
    if (!job.session.Live())
        return;
    auto ended = [this, &job, &mine] {
        return queue.Locked([&mine](bool stopped) { return stopped || mine.replaced; }) || !job.session.Live();
    };
    const std::string path = downloads.DownloadAppearPictOnArrival(job.item.url, ended);
    const bool there = !path.empty() && fileExists(path);
    if (ended()) {
        // Cut by a newer address, the end of the session or of the program:
        // the remembered address is asked again, or replaced already.
        return;
    }
    session.Run(job.session, [&] {
        // Refused or failed, the fetch ran to its end: a failed one is tried
        // again at the next publication. A fetched one stays listed until the
        // list is next written, as its file tells it is done.
        if (!there)
            Remember(job.item, kTakeOut);
        else
            job.done(path);
    });
}

std::list<PublishedPictures::Item> PublishedPictures::ReadList(const std::string& path)
{
    std::list<Item> items;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Item item;
        if (std::getline(fields, item.uid, '\t') && std::getline(fields, item.jid, '\t') &&
            std::getline(fields, item.url) && fitsList(item))
            items.push_back(item);
    }
    return items;
}

void PublishedPictures::Remember(const Item& item, Change change)
{
    const std::string folder = folders.GetAppearDir();
    if (folder.empty() || !createDirectoryPath(folder))
        return;
    const std::string path = folder + kListName;
    std::lock_guard<std::mutex> guard(listMutex);
    std::list<Item> items = ReadList(path);
    bool found = false;
    for (auto it = items.begin(); it != items.end();) {
        if (it->uid != item.uid) {
            ++it;
            continue;
        }
        // Asked again as it stands (at each connect), or known already
        // under the address listed: nothing to write.
        if (change != kTakeOut && it->jid == item.jid && it->url == item.url)
            return;
        // Taken out only when it is the address whose fetch ended: a newer
        // one of the same person stays.
        if (change == kTakeOut && it->url != item.url)
            return;
        found = true;
        it = items.erase(it);
    }
    if (change == kPut)
        items.push_back(item);
    else if (!found)
        return;
    // Those whose pictures are there have run to their ends.
    items.remove_if([this, &item](const Item& each) { return each.uid != item.uid && Fetched(each); });
    ++listWrites;
    std::string text;
    for (const Item& each : items)
        text += each.uid + "\t" + each.jid + "\t" + each.url + "\n";
    const std::string part = path + ".part";
    if (!writeFileBytes(part, text.data(), text.size()) || std::rename(part.c_str(), path.c_str()) != 0)
        deleteFile(part);
}

std::list<PublishedPictures::Item> PublishedPictures::Remembered()
{
    const std::string folder = folders.GetAppearDir();
    if (folder.empty())
        return {};
    std::list<Item> items;
    {
        std::lock_guard<std::mutex> guard(listMutex);
        items = ReadList(folder + kListName);
    }
    items.remove_if([this](const Item& item) { return Fetched(item); });
    return items;
}

bool PublishedPictures::Fetched(const Item& item)
{
    const std::string path = downloads.AppearPathOf(item.url);
    return path.empty() || fileExists(path);
}
