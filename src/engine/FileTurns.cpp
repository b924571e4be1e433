#include "engine/FileTurns.h"

#include <algorithm>

namespace {

const char* const kOpenedTurn = "opened";

}  // namespace

std::string FileTurns::TurnOf(const File& file)
{
    return file.opened ? std::string(kOpenedTurn) : std::to_string(IndexOf(file.circle)) + ":" + file.sender;
}

void FileTurns::NewSession()
{
    ++session;
    for (auto& entry : senders)
        entry.second.announced = entry.second.running = entry.second.written = 0;
}

bool FileTurns::WithinBounds(const File& file, Moment moment) const
{
    if (file.opened)
        return true;
    if (file.circle == Circle::kStranger && strangersWaiting >= kMaxStrangersWaiting)
        return false;
    const auto found = senders.find(file.sender);
    if (found == senders.end())
        return true;
    const Sender& sender = found->second;
    // Taken, the first of its turn: nothing of its sender's waits ahead of it.
    const unsigned long long counted = sender.written + (moment == Moment::kQueued ? sender.announced : sender.running);
    return sender.waiting < kMaxWaitingPerSender && counted < maxSenderBytes;
}

void FileTurns::Wait(const File& file)
{
    if (file.opened)
        return;
    Sender& sender = senders[file.sender];
    ++sender.waiting;
    if (file.session == session)
        sender.announced += file.announced;
    if (file.circle == Circle::kStranger)
        ++strangersWaiting;
}

void FileTurns::Unwait(const File& file)
{
    if (file.opened)
        return;
    Sender& sender = senders[file.sender];
    --sender.waiting;
    if (file.session == session)
        sender.announced -= std::min(sender.announced, file.announced);
    if (file.circle == Circle::kStranger)
        --strangersWaiting;
}

bool FileTurns::Admit(const File& file)
{
    if (!WithinBounds(file, Moment::kQueued))
        return false;
    Wait(file);
    return true;
}

void FileTurns::Enqueue(const File& file)
{
    const std::string turn = TurnOf(file);
    std::deque<File>& files = waiting[turn];
    if (files.empty()) {
        std::list<std::string>& order = turns[IndexOf(file.circle)];
        if (file.opened)
            order.push_front(turn);
        else
            order.push_back(turn);
    }
    files.push_back(file);
}

bool FileTurns::Open(File& file)
{
    const std::string turn = TurnOf(file);
    auto queued = waiting.find(turn);
    if (queued == waiting.end())
        return false;
    std::deque<File>& files = queued->second;
    const auto it =
        std::find_if(files.begin(), files.end(), [&](const File& other) { return other.path == file.path; });
    if (it == files.end())
        return false;
    if (file.opened)
        return true;
    files.erase(it);
    if (files.empty()) {
        waiting.erase(queued);
        turns[IndexOf(file.circle)].remove(turn);
    }
    Unwait(file);
    file.opened = true;
    file.circle = Circle::kClose;
    Enqueue(file);
    return true;
}

bool FileTurns::Fits(const File& file, const File* without) const
{
    // The counts as they would be without the running file `without`.
    const int withoutCircle = without ? static_cast<int>(IndexOf(without->circle)) : -1;
    const size_t circle = IndexOf(file.circle);
    int byCircle[3];
    for (size_t c = 0; c < 3; ++c)
        byCircle[c] = runningByCircle[c] - (static_cast<int>(c) == withoutCircle ? 1 : 0);
    if (byCircle[0] + byCircle[1] + byCircle[2] >= kWorkers)
        return false;
    const std::string turn = TurnOf(file);
    const auto sender = runningByTurn.find(turn);
    if (sender != runningByTurn.end() &&
        sender->second - (without && TurnOf(*without) == turn ? 1 : 0) >= kMostPerSender)
        return false;
    const auto host = hosts.find(file.host);
    if (host != hosts.end()) {
        const int hostCircle = without && without->host == file.host ? withoutCircle : -1;
        int onHost[3];
        for (size_t c = 0; c < 3; ++c)
            onHost[c] = host->second.byCircle[c] - (static_cast<int>(c) == hostCircle ? 1 : 0);
        if (onHost[0] + onHost[1] + onHost[2] >= kMostPerHost || onHost[circle] >= kMostPerHost - 1)
            return false;
        if (file.circle != Circle::kClose && onHost[1] + onHost[2] >= kMostPerHost - 1)
            return false;
    }
    if (file.circle != Circle::kClose && byCircle[1] + byCircle[2] >= kWorkers - 1)
        return false;
    return file.circle != Circle::kStranger || byCircle[2] < kMostForStrangers;
}

bool FileTurns::Take(Taken& taken)
{
    for (std::list<std::string>& order : turns)
        for (auto it = order.begin(); it != order.end(); ++it) {
            std::deque<File>& files = waiting[*it];
            if (!Fits(files.front()))
                continue;
            // Asked as it leaves the waiting files.
            Unwait(files.front());
            taken.withinBounds = WithinBounds(files.front(), Moment::kTaken);
            if (!taken.withinBounds && RunsFor(files.front().sender)) {
                Wait(files.front());
                continue;
            }
            taken.file = files.front();
            files.pop_front();
            const std::string turn = *it;
            if (files.empty()) {
                waiting.erase(turn);
                order.erase(it);
            } else if (!taken.file.opened) {
                order.erase(it);
                order.push_back(turn);
            }
            if (taken.withinBounds)
                Run(taken.file, 1);
            return true;
        }
    return false;
}

bool FileTurns::RunsFor(const std::string& uid) const
{
    const auto sender = senders.find(uid);
    return sender != senders.end() && sender->second.running > 0;
}

void FileTurns::Run(const File& file, int step)
{
    const size_t circle = IndexOf(file.circle);
    const std::string turn = TurnOf(file);
    if ((runningByTurn[turn] += step) <= 0)
        runningByTurn.erase(turn);
    Host& host = hosts[file.host];
    host.running += step;
    host.byCircle[circle] += step;
    if (host.running <= 0)
        hosts.erase(file.host);
    runningByCircle[circle] += step;
    if (file.session != session)
        return;
    Sender& sender = senders[file.sender];
    if (step > 0) {
        sender.announced += file.announced;
        sender.running += file.most;
    } else {
        sender.announced -= std::min(sender.announced, file.announced);
        sender.running -= std::min(sender.running, file.most);
    }
}

void FileTurns::Done(const File& file, unsigned long long written)
{
    Run(file, -1);
    if (file.session == session)
        senders[file.sender].written += written;
}

void FileTurns::GiveBack(const File& file)
{
    Run(file, -1);
    Wait(file);
    Enqueue(file);
    // Behind the others of its circle too.
    std::list<std::string>& order = turns[IndexOf(file.circle)];
    const std::string turn = TurnOf(file);
    order.remove(turn);
    order.push_back(turn);
}

bool FileTurns::HeldBackBehind(const File& running) const
{
    const std::string own = TurnOf(running);
    for (size_t circle = 0; circle <= IndexOf(running.circle); ++circle)
        for (const std::string& turn : turns[circle]) {
            // A turn with a fetch of its own running has a place.
            if (turn == own || runningByTurn.count(turn) != 0)
                continue;
            const File& next = waiting.at(turn).front();
            if (!Fits(next) && Fits(next, &running))
                return true;
        }
    return false;
}

void FileTurns::Clear()
{
    waiting.clear();
    for (std::list<std::string>& order : turns)
        order.clear();
    strangersWaiting = 0;
    senders.clear();
    runningByTurn.clear();
    hosts.clear();
    std::fill(std::begin(runningByCircle), std::end(runningByCircle), 0);
}
