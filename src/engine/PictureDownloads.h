#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "engine/AccountFolders.h"
#include "foundation/PictureBounds.h"

// Full pictures of received messages and avatar or card-icon pictures, each
// fetched once into the account's folders under a name made from the
// address: every message naming one picture shares its file. A full
// picture an earlier version kept under its message's name is still found
// there. Names that come from the wire are reduced to a
// safe base name and a known picture extension. A fetch counts only when the
// server answers 2xx with a body that is a picture (any body, for a file its
// rule says is no picture); otherwise nothing is written. Two callers
// wanting the same file share one fetch. The whole of one fetch is bounded
// in time, so a server that drips its answer holds the fetching thread no
// longer than that.
//
// A received message's full picture is fetched on arrival only from the
// deployment's file servers (`onArrival` says which addresses are): any
// other address is the sender's choice, and fetching it at once would make
// every recipient request whatever host and port a peer names. Such a
// picture is fetched when the user opens it (DownloadMsgPict). A fetch with
// that rule follows a redirect only to another address of the file servers.
//
// A picture whose header announces more pixels than a face (avatars, card
// icons) or a chat picture (a message's full picture) may have is refused
// like a body that is no picture: nothing is written (foundation/PictureBounds).
class PictureDownloads {
public:
    using AddressCheck = std::function<bool(const std::string& url)>;
    // Asked while a fetch runs; true ends it, nothing written.
    using StopCheck = std::function<bool()>;
    // The longest one fetch may take, in milliseconds.
    static constexpr long kWholeFetchMs = 60000;
    // Without `onArrival` no address is fetched on arrival.
    explicit PictureDownloads(AccountFolders& folders, AddressCheck onArrival = {});

    // The name an earlier version gave a conversation's folder and a
    // message's full picture (DocumentsLayout::EarlierName): letters,
    // digits, "-", "_", "@" and "." only, never "." or ".."; text with
    // nothing usable becomes the MD5 of the text.
    static std::string SafeName(const std::string& text);
    // True when the bytes start like a file of one of our picture formats
    // (the header reader's signatures, pictureFormatOf).
    static bool IsPictureBody(const std::string& body);
    // A picture whose header our reader takes (a size, not overgrown) and
    // whose bytes reach its end: a body cut short is no picture to keep.
    static bool IsWholePicture(const std::string& body);
    // An AMR voice clip: its "#!AMR\n" header.
    static bool IsVoiceClip(const std::string& body);

    // Avatar folder + lower-case MD5 of the address + "." + its picture
    // extension (MediaFolders::PictFileExtension); "" for an empty address or
    // an unknown folder.
    std::string AppearPathOf(const std::string& url);

    // The local full picture of a message, fetched when missing; "" when
    // there is none. The file an earlier version kept under the message's
    // name, when it is there; else the address's.
    std::string DownloadMsgPict(const std::string& url, const std::string& roomid, const std::string& name);
    // The same as a message arrives: "" without a fetch for an address off
    // the file servers.
    std::string DownloadMsgPictOnArrival(const std::string& url, const std::string& roomid, const std::string& name);
    // Whether a received message's file at this address is fetched on arrival.
    bool FetchesOnArrival(const std::string& url) const;
    // The avatar path of the address, fetched when the file is missing. The
    // path comes back also when the fetch failed (the next call tries
    // again); "" only for an empty address or an unknown folder.
    std::string DownloadAppearPict(const std::string& url, const StopCheck& stop = {});
    // The same for an address published by someone else: only from the file
    // servers, and "" without a fetch for any other address.
    std::string DownloadAppearPictOnArrival(const std::string& url, const StopCheck& stop = {});

    // The most a picture's fetch keeps: no sender sends a bigger one.
    static constexpr size_t kMaxPictureBytes = kMaxPictureFileBytes;
    // How one fetch is bounded: the most pixels its picture may have (none
    // for a file that is no picture, such as a voice clip, of which any
    // body is kept), the most bytes it keeps and, when set, the addresses it
    // may be redirected to.
    struct Rule {
        const PictureBound* bound = &kChatPictureBound;
        AddressCheck redirects;
        size_t maxBytes = kMaxPictureBytes;
        // When set, whether the body is what the file must be; a body it
        // refuses is a failed fetch, nothing written.
        std::function<bool(const std::string& body)> accepts{};
        // When set, asked while the fetch runs with the bytes received so
        // far; true ends it as failed, nothing written (a stalled fetch
        // giving its place back).
        std::function<bool(size_t received)> stalls{};
    };
    // How a fetch ended: the file there (fetched now or before), no usable
    // answer, or an answer over the rule's bytes.
    enum class Fetched { kThere, kFailed, kTooLarge };
    // Fetches url into path unless a file is there.
    Fetched Fetch(const std::string& url, const std::string& path, const StopCheck& stop, const Rule& rule);
    // The same; true when the file is there afterwards.
    bool FetchTo(const std::string& url, const std::string& path, const StopCheck& stop, const Rule& rule)
    {
        return Fetch(url, path, stop, rule) == Fetched::kThere;
    }
    // The path a message's full picture is kept at: in the picture folder's
    // folder of full pictures (DocumentsLayout), the lower-case MD5 of the
    // address + "." + its picture extension, its folder made; "" for an
    // empty address or an unknown folder.
    std::string MsgPictPathOf(const std::string& url);
    // Where an earlier version kept it, by conversation and message name
    // (MediaFolders::EarlierReceivedPictPath; no folder made).
    std::string MsgPictPathOf(const std::string& url, const std::string& roomid, const std::string& name);
    // Another bound on the whole of each later fetch (tests).
    void SetWholeFetchLimitMs(long ms) { wholeFetchMs = ms; }

private:
    std::string MsgPict(const std::string& url, const std::string& roomid, const std::string& name, const Rule& rule);
    std::string AppearPict(const std::string& url, const StopCheck& stop, const Rule& rule);

    AccountFolders& folders;
    AddressCheck onArrival;
    std::atomic<long> wholeFetchMs{kWholeFetchMs};
    std::mutex mutex;
    std::condition_variable done;
    std::set<std::string> inFlight;  // paths being fetched
};
