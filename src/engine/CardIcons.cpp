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
    {
        std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
        waiting.clear();
    }
    changed.notify_all();
    for (std::thread& worker : workers) {
        if (worker.joinable())
            worker.join();
    }
}

void CardIcons::Fetch(const std::string& url, const std::string& small)
{
    if (url.empty() || small.empty() || !downloads.FetchesOnArrival(url) || fileExists(small))
        return;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (stopping || waiting.size() >= kMaxWaiting || !queued.insert(small).second)
            return;
        waiting.push_back(Job{url, small, session.Current()});
        if (!workersStarted) {
            workersStarted = true;
            for (std::thread& worker : workers)
                worker = std::thread([this] { Run(); });
        }
    }
    changed.notify_one();
}

size_t CardIcons::Pending()
{
    std::lock_guard<std::mutex> guard(mutex);
    return queued.size();
}

void CardIcons::Run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return stopping || !waiting.empty(); });
            if (stopping)
                return;
            job = std::move(waiting.front());
            waiting.pop_front();
        }
        RunJob(job);
        std::lock_guard<std::mutex> guard(mutex);
        queued.erase(job.small);
    }
}

void CardIcons::RunJob(const Job& job)
{
    // The folders are the signed-in account's: after the end they may be the
    // next one's.
    auto ended = [this, &job] {
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (stopping)
                return true;
        }
        return !job.session.Live();
    };
    if (ended())
        return;
    const std::string path = downloads.DownloadAppearPictOnArrival(job.url, ended);
    if (path.empty() || !fileExists(path) || ended())
        return;
    // Drawn aside and renamed, so a reader never sees half an icon.
    const std::string part = job.small + ".part";
    const bool drawn =
        resizePictureToBox(path, "image/" + MediaFolders::GetPictFormat(job.url), part, 40, 40) && !ended();
    session.Run(job.session, [&] {
        if (drawn)
            std::rename(part.c_str(), job.small.c_str());
    });
    deleteFile(part);
}
