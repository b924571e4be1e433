/*
 * Makes small icon files from card pictures in the background. Fetch filters and queues a request,
 * and RunJob downloads the picture, scales it into a temporary file and renames that into place
 * while the session it was asked in lasts.
 */
#include "engine/CardIcons.h"

#include <cstdio>

#include "foundation/PathUtil.h"
#include "foundation/PictureUtil.h"
#include "messaging/MediaFolders.h"

CardIcons::CardIcons(PictureDownloads& downloadsRef, AccountSession& sessionRef)
    : downloads(downloadsRef), session(sessionRef)
{}

CardIcons::~CardIcons()
{
    Stop();
}

void CardIcons::Stop()
{
    queue.Stop();
}

void CardIcons::Fetch(const std::string& url, const std::string& small)
{
    if (url.empty() || small.empty() || !downloads.FetchesOnArrival(url) || fileExists(small))
        return;
    queue.Queue([&](std::list<Job>& waiting) {
        // The size test comes first, so a job turned away by a full queue leaves no path in the
        // set that would block later requests for it.
        if (waiting.size() >= kMaxWaiting || !queued.insert(small).second)
            return false;
        waiting.push_back(Job{url, small, session.Current()});
        return true;
    });
}

size_t CardIcons::Pending()
{
    return queue.Locked([this](bool) { return queued.size(); });
}

void CardIcons::RunJob(const Job& job)
{
    // The folders are the signed-in account's: after the end they may be the
    // next one's.
    auto ended = [this, &job] { return queue.Stopped() || !job.session.Live(); };
    if (ended())
        return;
    const std::string path = downloads.DownloadAppearPictOnArrival(job.url, ended);
    if (path.empty() || !fileExists(path) || ended())
        return;
    // Drawn aside and renamed, so a reader never sees half an icon.
    const std::string part = job.small + ".part";
    // The end is tested again after drawing, which may take long.
    const bool drawn =
        resizePictureToBox(path, "image/" + MediaFolders::GetPictFormat(job.url), part, 40, 40) && !ended();
    session.Run(job.session, [&] {
        if (drawn)
            std::rename(part.c_str(), job.small.c_str());
    });
    // After a successful rename there is nothing left here; otherwise this removes the unused
    // drawing.
    deleteFile(part);
}
