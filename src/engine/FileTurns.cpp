/*
 * Decides which waiting file is fetched next, under limits on workers, hosts and senders. Admit
 * checks a file against its sender's bounds and counts it, Enqueue puts it in its turn, Take picks
 * the next one and counts it as running, and Done or GiveBack ends that. The order lists a waiting
 * turn once, by place, under the circle and host of its front file. Counters are raised and
 * lowered from the file itself, so it must come back with the same sender, circle, host and sizes.
 */
#include "engine/FileTurns.h"

#include <algorithm>

namespace {

const char* const kOpenedTurn = "opened";

}  // namespace

std::string FileTurns::TurnOf(const File& file)
{
    // Opened files share one turn whoever sent them; a sender otherwise has one turn for each
    // circle.
    return file.opened ? std::string(kOpenedTurn) : std::to_string(static_cast<int>(file.circle)) + ":" + file.sender;
}

void FileTurns::NewSession()
{
    // Files of the old session stay in the waiting count, but their number no longer matches, so
    // they leave the new byte sums alone.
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
    // The file's own size is not in the sum: with a limit of 100, 40 written and 50 announced let
    // one more in whatever its size.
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

FileTurns::Counts FileTurns::Counts::Without(const File& running, const std::string& host) const
{
    Counts without = *this;
    --without.all.Of(running.circle);
    if (running.host == host)
        --without.onHost.Of(running.circle);
    return without;
}

bool FileTurns::Fits(Circle circle, const Counts& counts)
{
    const bool farther = circle != Circle::kClose;
    if (counts.all.All() >= kWorkers || counts.ofTurn >= kMostPerSender)
        return false;
    // No circle fills a host alone: if kMostPerHost were 4, each could hold 3 places there.
    if (counts.onHost.All() >= kMostPerHost || counts.onHost.Of(circle) >= kMostPerHost - 1)
        return false;
    // The farther circles leave one place on the host and one worker for close files.
    if (farther && (counts.onHost.Farther() >= kMostPerHost - 1 || counts.all.Farther() >= kWorkers - 1))
        return false;
    return circle != Circle::kStranger || counts.all.strangers < kMostForStrangers;
}

FileTurns::Counts FileTurns::CountsOn(const std::string& host, const std::string& turn) const
{
    Counts counts;
    counts.all = running;
    const auto onHost = hosts.find(host);
    if (onHost != hosts.end())
        counts.onHost = onHost->second;
    counts.ofTurn = RunningIn(turn);
    return counts;
}

int FileTurns::RunningIn(const std::string& turn) const
{
    const auto found = runningByTurn.find(turn);
    return found != runningByTurn.end() ? found->second : 0;
}

void FileTurns::Place(const std::string& name, const Turn& turn)
{
    const File& next = turn.files.front();
    order.Of(next.circle)[next.host].emplace(turn.place, name);
}

void FileTurns::Unplace(const Turn& turn)
{
    // Found through the front file, so callers must do this before they change the front or the
    // place.
    const File& next = turn.files.front();
    Order& circle = order.Of(next.circle);
    const auto host = circle.find(next.host);
    if (host == circle.end())
        return;
    host->second.erase(turn.place);
    if (host->second.empty())
        circle.erase(host);
}

void FileTurns::Enqueue(const File& file)
{
    const std::string name = TurnOf(file);
    Turn& turn = waiting[name];
    turn.files.push_back(file);
    if (turn.files.size() == 1) {
        // Later files of a turn add no place. An opened file's turn goes ahead of the places given
        // so far, the others behind.
        turn.place = file.opened ? --firstPlace : ++lastPlace;
        Place(name, turn);
    }
}

bool FileTurns::Open(File& file)
{
    const std::string name = TurnOf(file);
    auto queued = waiting.find(name);
    if (queued == waiting.end())
        return false;
    Turn& turn = queued->second;
    const auto it =
        std::find_if(turn.files.begin(), turn.files.end(), [&](const File& other) { return other.path == file.path; });
    if (it == turn.files.end())
        return false;
    if (file.opened)
        return true;
    Unplace(turn);
    turn.files.erase(it);
    if (turn.files.empty())
        waiting.erase(queued);
    else
        Place(name, turn);
    // Before opened is set, because Unwait skips opened files and the sender's waiting count would
    // stay up.
    Unwait(file);
    file.opened = true;
    file.circle = Circle::kClose;
    Enqueue(file);
    return true;
}

bool FileTurns::Ready(const File& next)
{
    // Asked as it leaves the waiting files.
    Unwait(next);
    // Over its bounds, a file is held while its sender has bytes running, since those fetches may
    // write less than their most; with none running it is ready, and Take hands it out with
    // withinBounds false.
    const bool ready = WithinBounds(next, Moment::kTaken) || !RunsFor(next.sender);
    Wait(next);
    return ready;
}

bool FileTurns::Take(Taken& taken)
{
    for (const Circle circle : {Circle::kClose, Circle::kColleague, Circle::kStranger}) {
        // The first turn in the circle's order whose next file fits and is ready.
        const Line::value_type* first = nullptr;
        for (const auto& [host, line] : order.Of(circle)) {
            Counts counts = CountsOn(host, std::string());
            if (!Fits(circle, counts))
                continue;
            // Passed over: only turns and senders with fetches running.
            for (const auto& placed : line) {
                // Places rise along a line, so nothing further on can beat the one found on
                // another host.
                if (first && first->first < placed.first)
                    break;
                counts.ofTurn = RunningIn(placed.second);
                if (Fits(circle, counts) && Ready(waiting.at(placed.second).files.front())) {
                    first = &placed;
                    break;
                }
            }
        }
        if (!first)
            continue;
        // Copied, because first points into the line that Unplace is about to erase from.
        const std::string name = first->second;
        Turn& turn = waiting.at(name);
        Unplace(turn);
        taken.file = turn.files.front();
        turn.files.pop_front();
        Unwait(taken.file);
        taken.withinBounds = WithinBounds(taken.file, Moment::kTaken);
        if (turn.files.empty()) {
            waiting.erase(name);
        } else {
            // With turns at places 4 and 5, the one taken from at 4 goes to 6, so senders
            // alternate; the opened turn keeps its place until it is empty.
            if (!taken.file.opened)
                turn.place = ++lastPlace;
            Place(name, turn);
        }
        // A file out of bounds leaves the queue uncounted, so neither Done nor GiveBack may follow
        // for it.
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
    const std::string turn = TurnOf(file);
    if ((runningByTurn[turn] += step) <= 0)
        runningByTurn.erase(turn);
    Running& onHost = hosts[file.host];
    onHost.Of(file.circle) += step;
    if (onHost.All() <= 0)
        hosts.erase(file.host);
    running.Of(file.circle) += step;
    // A file of an ended session frees its places above but has no part in the present sums.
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
    // The reserved most is swapped for the real bytes: with most 10 and 6 written, the sender's
    // sum falls by 4.
    if (file.session == session)
        senders[file.sender].written += written;
}

void FileTurns::GiveBack(const File& file)
{
    Run(file, -1);
    Wait(file);
    // Behind its sender's others, and behind the others of its circle.
    const std::string name = TurnOf(file);
    Turn& turn = waiting[name];
    if (!turn.files.empty())
        Unplace(turn);
    turn.files.push_back(file);
    turn.place = ++lastPlace;
    Place(name, turn);
}

// True when ending runningFile alone would open a host to another waiting turn, of the same or a
// nearer circle, that has nothing running.
bool FileTurns::HeldBackBehind(const File& runningFile) const
{
    const std::string own = TurnOf(runningFile);
    for (const Circle circle : {Circle::kClose, Circle::kColleague, Circle::kStranger}) {
        for (const auto& [host, line] : order.Of(circle)) {
            const Counts counts = CountsOn(host, std::string());
            if (Fits(circle, counts) || !Fits(circle, counts.Without(runningFile, host)))
                continue;
            // A turn with a fetch of its own running has a place.
            if (std::any_of(line.begin(), line.end(), [&](const Line::value_type& placed) {
                    return placed.second != own && runningByTurn.count(placed.second) == 0;
                }))
                return true;
        }
        if (circle == runningFile.circle)
            break;
    }
    return false;
}

// The session number and the place counters carry on.
void FileTurns::Clear()
{
    waiting.clear();
    order = ByCircle<Order>();
    strangersWaiting = 0;
    senders.clear();
    runningByTurn.clear();
    hosts.clear();
    running = Running();
}
