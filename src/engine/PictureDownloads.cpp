/*
 * Turns a picture's address into a file in the account's folders, downloading it only when no file
 * is there yet. The download methods choose a Rule and go through MsgPict or AppearPict, which
 * work out the path, into Fetch, where the request is made and the file written. Threads meet in
 * Fetch: the inFlight set, under the mutex, lets one of them work on a path while others wanting
 * it wait. The OnArrival variants ask the address check first and pass it on as the redirect rule.
 */
#include "engine/PictureDownloads.h"

#include <cstdio>
#include <cstring>

#include "foundation/CSHttpClient.h"
#include "foundation/CSMd5.h"
#include "foundation/DocumentsLayout.h"
#include "foundation/PathUtil.h"
#include "messaging/MediaFolders.h"

namespace {

bool startsWith(const std::string& body, const char* magic, size_t length)
{
    // The size is tested first, so memcmp never reads past the end of a short body.
    return body.size() >= length && std::memcmp(body.data(), magic, length) == 0;
}

}  // namespace

PictureDownloads::PictureDownloads(AccountFolders& foldersRef, AddressCheck onArrivalCheck)
    : folders(foldersRef), onArrival(std::move(onArrivalCheck))
{}

bool PictureDownloads::FetchesOnArrival(const std::string& url) const
{
    // An empty std::function throws when called, so it is tested before use.
    return onArrival && onArrival(url);
}

std::string PictureDownloads::DownloadMsgPictOnArrival(const std::string& url, const std::string& roomid,
                                                       const std::string& name)
{
    if (!FetchesOnArrival(url))
        return std::string();
    return MsgPict(url, roomid, name, Rule{&kChatPictureBound, onArrival});
}

std::string PictureDownloads::SafeName(const std::string& text)
{
    return DocumentsLayout::EarlierName(text);
}

bool PictureDownloads::IsPictureBody(const std::string& body)
{
    return pictureFormatOf(reinterpret_cast<const uint8_t*>(body.data()), body.size()) != pictureformat::Count;
}

bool PictureDownloads::IsWholePicture(const std::string& body)
{
    const PictureHeader header = readPictureHeader(body.data(), body.size());
    return header.valid() && !header.overgrown && header.reachesEnd;
}

bool PictureDownloads::IsVoiceClip(const std::string& body)
{
    return startsWith(body, "#!AMR\n", 6);
}

std::string PictureDownloads::AppearPathOf(const std::string& url)
{
    if (url.empty())
        return std::string();
    const std::string folder = folders.GetAppearDir();
    if (folder.empty())
        return std::string();
    // md5HexLower replaces its argument with the digest, so it works on a copy; the extension
    // still needs the address itself.
    std::string name = url;
    md5HexLower(name);
    return folder + name + "." + MediaFolders::PictFileExtension(url);
}

std::string PictureDownloads::DownloadMsgPict(const std::string& url, const std::string& roomid,
                                              const std::string& name)
{
    // The default rule sets no redirect check, so a picture the user opens may be redirected to
    // any address.
    return MsgPict(url, roomid, name, Rule());
}

std::string PictureDownloads::MsgPictPathOf(const std::string& url)
{
    const std::string path = MediaFolders::ReceivedPictPath(folders.GetPictDir(), url);
    if (path.empty() || !createDirectoryPath(path.substr(0, path.rfind('/'))))
        return std::string();
    return path;
}

std::string PictureDownloads::MsgPictPathOf(const std::string& url, const std::string& roomid, const std::string& name)
{
    return MediaFolders::EarlierReceivedPictPath(folders.GetPictDir(), url, roomid, name);
}

std::string PictureDownloads::MsgPict(const std::string& url, const std::string& roomid, const std::string& name,
                                      const Rule& rule)
{
    const std::string earlier = MsgPictPathOf(url, roomid, name);
    if (!earlier.empty() && fileExists(earlier))
        return earlier;
    const std::string path = MsgPictPathOf(url);
    if (path.empty())
        return path;
    // The whole-picture test is added here for both message downloads, so a body cut short is not
    // kept. AppearPict adds no such test.
    Rule whole = rule;
    whole.accepts = IsWholePicture;
    return FetchTo(url, path, {}, whole) ? path : std::string();
}

std::string PictureDownloads::DownloadAppearPict(const std::string& url, const StopCheck& stop)
{
    return AppearPict(url, stop, Rule{&kFacePictureBound, {}});
}

std::string PictureDownloads::DownloadAppearPictOnArrival(const std::string& url, const StopCheck& stop)
{
    if (!FetchesOnArrival(url))
        return std::string();
    return AppearPict(url, stop, Rule{&kFacePictureBound, onArrival});
}

std::string PictureDownloads::AppearPict(const std::string& url, const StopCheck& stop, const Rule& rule)
{
    const std::string path = AppearPathOf(url);
    if (path.empty())
        return path;
    if (!fileExists(path)) {
        createDirectoryPath(folders.GetAppearDir());
        // The result is dropped, so the returned path does not prove that a file is there; a
        // caller that needs the file must look.
        FetchTo(url, path, stop, rule);
    }
    return path;
}

PictureDownloads::Fetched PictureDownloads::Fetch(const std::string& url, const std::string& path,
                                                  const StopCheck& stop, const Rule& rule)
{
    {
        std::unique_lock<std::mutex> lock(mutex);
        // A waiter wakes when the other thread has given up the path. It then finds the file, or
        // after a failed fetch takes its turn and tries itself.
        done.wait(lock, [&] { return inFlight.count(path) == 0; });
        if (fileExists(path))
            return Fetched::kThere;
        // Test and insert share one lock, so two threads cannot both claim a path. A return
        // between here and the erase below would leave later callers for that path waiting for
        // ever.
        inFlight.insert(path);
    }
    std::string body;
    std::string errorText;
    CSHttpClient http;
    http.SetTotalTimeoutMs(wholeFetchMs);
    http.SetMaxAnswerBytes(rule.maxBytes);
    // body is read while Get fills it, so its size is the count received so far. The caller's stop
    // check still counts beside the rule's.
    if (rule.stalls)
        http.SetStopCheck([&] { return (stop && stop()) || rule.stalls(body.size()); });
    else if (stop)
        http.SetStopCheck(stop);
    if (rule.redirects)
        http.SetRedirectCheck(rule.redirects);
    bool ok = http.Get(url.c_str(), &body, &errorText);
    const long status = http.GetResponseCode();
    const bool tooLarge = http.AnswerTooLarge();
    bool usable =
        rule.bound ? IsPictureBody(body) && !pictureBytesExceed(body.data(), body.size(), *rule.bound) : !body.empty();
    if (usable && rule.accepts)
        usable = rule.accepts(body);
    // The status counts as much as the body: a 404 that comes with a valid picture is still a
    // failed fetch.
    ok = ok && status >= 200 && status < 300 && usable;
    if (ok) {
        // Written aside and renamed, so a reader never sees half a file.
        const std::string part = path + ".part";
        // The part file lies beside its target, ab.png.part for ab.png, so the rename stays within
        // one folder. The claim on the path keeps a second thread from writing the same part file.
        ok = writeFileBytes(part, body.data(), body.size()) && std::rename(part.c_str(), path.c_str()) == 0;
        if (!ok)
            deleteFile(part);
    }
    {
        std::lock_guard<std::mutex> guard(mutex);
        inFlight.erase(path);
    }
    // Waiters for different paths share this condition variable. Waking just one could pick a
    // thread whose path is still in flight and leave the right one asleep.
    done.notify_all();
    if (ok)
        return Fetched::kThere;
    return tooLarge ? Fetched::kTooLarge : Fetched::kFailed;
}
