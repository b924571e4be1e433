#include "ui/shell/logic/PictureLoader.h"

#include <QMetaObject>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <tuple>
#include <utility>

#include "foundation/PictureDecoders.h"
#include "ui/shell/logic/Singleton.h"

namespace {

// A picture that announces more pixels than this (a photo, a 2048 x 2048
// face) is heavy: it waits while every worker but one decodes a heavy one.
constexpr long long kHeavyPixels = 2LL * 1024 * 1024;
// Pictures drawn this small (faces, icons) are taken in turn many at a time
// and go to one decoder together: the more a batch holds, the fewer times a
// face's decoder waits for the next thread to take it up.
constexpr int kSmallDrawnSide = 128;
constexpr size_t kMostInBatch = 128;

bool drawnSmall(const QSize& drawn)
{
    return drawn.isValid() && drawn.width() <= kSmallDrawnSide && drawn.height() <= kSmallDrawnSide;
}

// The frames of the last sizes drawn are kept up to this many bytes.
constexpr qsizetype kFramesKeptBytes = 16 * 1024 * 1024;

}  // namespace

bool PictureLoader::KeyOrder::operator()(const Key& a, const Key& b) const
{
    const auto fields = [](const Key& key) {
        return std::make_tuple(std::cref(key.path), key.bound.maxSide, key.bound.maxPixels, key.drawn.width(),
                               key.drawn.height(), int(key.mode));
    };
    return fields(a) < fields(b);
}

PictureLoader::HeavyPlace::HeavyPlace(HeavyPlace&& other) noexcept
    : underWay(std::exchange(other.underWay, nullptr)), lock(other.lock)
{}

PictureLoader::HeavyPlace& PictureLoader::HeavyPlace::operator=(HeavyPlace&& other) noexcept
{
    if (this != &other) {
        giveBack();
        underWay = std::exchange(other.underWay, nullptr);
        lock = other.lock;
    }
    return *this;
}

void PictureLoader::HeavyPlace::take(int& count, std::mutex& guarded)
{
    if (underWay)
        return;
    underWay = &count;
    lock = &guarded;
    ++count;
}

void PictureLoader::HeavyPlace::giveBack()
{
    if (!underWay)
        return;
    std::lock_guard<std::mutex> guard(*lock);
    --*underWay;
    underWay = nullptr;
}

PictureLoader::PictureLoader(int workers) : workerCount(std::max(1, workers))
{}

PictureLoader::~PictureLoader()
{
    // The decodes under way end first; their answers, posted to this object,
    // go with it.
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        headers.clear();
        decodes.clear();
        turns.clear();
    }
    changed.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

PictureLoader* PictureLoader::shared()
{
    return Singleton<PictureLoader>::getInstance(true);
}

void PictureLoader::load(const QString& path, const PictureBound& bound, const QSize& drawn, Qt::AspectRatioMode mode,
                         QObject* asker, Answer answer, const QString& source)
{
    if (!answer)
        return;
    loadBounded(
        path, bound, drawn, mode, asker,
        [answer = std::move(answer)](const BoundedPicture& result) { answer(result.image); }, source);
}

void PictureLoader::loadBounded(const QString& path, const PictureBound& bound, const QSize& drawn,
                                Qt::AspectRatioMode mode, QObject* asker, Verdict verdict, const QString& source)
{
    if (!asker || !verdict)
        return;
    watch(asker);
    const Key key{path, bound, drawn, mode};
    auto found = pending.find(key);
    if (found != pending.end()) {
        Pending& entry = found->second;
        entry.waiters.push_back({asker, std::move(verdict)});
        entry.wanted->fetch_add(1);
        // Asked again while it rests (shown again): its turn comes now.
        if (entry.restTicket)
            queueDecode(key, entry);
        return;
    }
    Pending& entry = pending[key];
    entry.waiters.push_back({asker, std::move(verdict)});
    entry.wanted = std::make_shared<std::atomic<int>>(1);
    entry.source = source.isEmpty() ? QStringLiteral("asker:%1").arg(quintptr(asker), 0, 16) : source;
    queueDecode(key, entry);
}

void PictureLoader::watch(QObject* asker)
{
    if (!watched.contains(asker)) {
        watched.insert(asker);
        connect(asker, &QObject::destroyed, this, [this, asker] { forgetAsker(asker); });
    }
}

void PictureLoader::showNow(QObject* viewer, const QSet<QString>& paths)
{
    if (!viewer)
        return;
    watch(viewer);
    QSet<QString>& shown = inView[viewer];
    for (const QString& path : shown)
        if (!paths.contains(path) && --viewersOf[path] <= 0) {
            viewersOf.remove(path);
            rank(path, PictureTurns::Rank::Later);
        }
    for (const QString& path : paths)
        if (!shown.contains(path) && ++viewersOf[path] == 1)
            rank(path, PictureTurns::Rank::Shown);
    if (paths.isEmpty())
        inView.erase(viewer);
    else
        shown = paths;
}

void PictureLoader::rank(const QString& path, PictureTurns::Rank rank)
{
    bool unparked = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (rank == PictureTurns::Rank::Shown)
            shownPaths.insert(path);
        else
            shownPaths.remove(path);
        for (auto at = pending.lower_bound(path); at != pending.end() && at->first.path == path; ++at) {
            const auto waiting = decodes.find(at->second.ticket);
            if (waiting == decodes.end() || waiting->second.rank == rank)
                continue;
            Job& job = waiting->second;
            job.rank = rank;
            if (!job.parked) {
                turns.move(waiting->first, job.source, rank);
            } else if (rank == PictureTurns::Rank::Shown) {
                // Shown now: it waits for its batch no longer.
                job.parked = false;
                turns.putBack(job.ticket, job.source, job.weight, rank);
                unparked = true;
            }
        }
    }
    if (unparked)
        changed.notify_all();
}

void PictureLoader::queueDecode(const Key& key, Pending& entry)
{
    entry.restTicket = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stopping)
            return;
        Job job;
        job.key = key;
        job.ticket = ++lastTicket;
        job.source = entry.source;
        job.wanted = entry.wanted;
        job.rank = viewersOf.contains(key.path) ? PictureTurns::Rank::Shown : PictureTurns::Rank::Later;
        entry.ticket = job.ticket;
        turns.add(job.ticket, job.source, PictureTurns::Weight::Unknown, job.rank);
        decodes.emplace(job.ticket, std::move(job));
    }
    handOver();
}

void PictureLoader::handOver()
{
    if (handOverPosted)
        return;
    handOverPosted = true;
    // The first ask of an event starts a decoder, where none runs, beside the
    // window's first paint (started on a thread of its own): the picture
    // window's first picture waits for that start, not for the paint too.
    startPictureDecoderAhead();
    QMetaObject::invokeMethod(
        this,
        [this] {
            handOverPosted = false;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (stopping)
                    return;
                startWorkers();
            }
            changed.notify_all();
        },
        Qt::QueuedConnection);
}

void PictureLoader::readSize(const QString& path, const PictureBound& bound, QObject* asker, Announced announced)
{
    if (!announced)
        return;
    readHeader(path, asker, [bound, announced = std::move(announced)](const PictureHeader& header) {
        announced(header.valid() && !header.overgrown && withinPictureBound(header.size, bound) ? header.size
                                                                                                : QSize());
    });
}

void PictureLoader::loadAfterSize(const QString& path, const PictureBound& bound, const QSize& drawn,
                                  Qt::AspectRatioMode mode, QObject* asker, Announced sized, SizedAnswer answer)
{
    if (!asker || !answer)
        return;
    QPointer<QObject> guard(asker);
    readSize(path, bound, asker,
             [this, path, bound, drawn, mode, guard, sized = std::move(sized),
              answer = std::move(answer)](const QSize& announced) {
                 if (!announced.isValid()) {
                     answer(QImage(), announced);
                     return;
                 }
                 if (sized)
                     sized(announced);
                 // Whatever `sized` did, the asker may be gone since.
                 if (!guard)
                     return;
                 load(path, bound, drawn, mode, guard,
                      [answer, announced](const QImage& picture) { answer(picture, announced); });
             });
}

void PictureLoader::readHeader(const QString& path, QObject* asker, HeaderRead read)
{
    if (!asker || !read)
        return;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stopping)
            return;
        Job job;
        job.key.path = path;
        job.headerAsker = asker;
        job.headerRead = std::move(read);
        headers.push_back(std::move(job));
    }
    // A header is read before the picture is asked: its decoder starts meanwhile.
    handOver();
}

void PictureLoader::answerNotNowAtNext(int decodes)
{
    notNowAhead.store(decodes);
}

void PictureLoader::setRests(int firstMillis, int mostMillis)
{
    firstRestMs = firstMillis;
    mostRestMs = mostMillis;
}

void PictureLoader::startWorkers()
{
    if (!workers.empty())
        return;
    for (int i = 0; i < workerCount; ++i)
        workers.emplace_back([this] { run(); });
}

bool PictureLoader::heavyAllowed() const
{
    return workerCount == 1 || heavyUnderWay < workerCount - 1;
}

PictureLoader::Job PictureLoader::takeTurn()
{
    const auto taken = decodes.find(turns.take(heavyAllowed()));
    Job job = std::move(taken->second);
    decodes.erase(taken);
    // Weighed heavy at an earlier turn, when it was put back.
    if (job.weight == PictureTurns::Weight::Heavy)
        job.heavy.take(heavyUnderWay, lock);
    return job;
}

void PictureLoader::run()
{
    for (;;) {
        Job job;
        // Small pictures taken in turn after it, while the turns are theirs.
        std::vector<Job> smallOnes;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [this] { return stopping || !headers.empty() || turns.has(heavyAllowed()); });
            if (stopping)
                return;
            if (!headers.empty()) {
                job = std::move(headers.front());
                headers.pop_front();
            } else {
                job = takeTurn();
                while (inBatch(job) && smallOnes.size() + 1 < kMostInBatch && turns.has(heavyAllowed())) {
                    smallOnes.push_back(std::move(job));
                    job = takeTurn();
                }
                if (inBatch(job)) {
                    smallOnes.push_back(std::move(job));
                    job = Job();
                }
            }
        }
        if (!smallOnes.empty()) {
            workSmall(std::move(smallOnes));
            changed.notify_all();
        }
        if (!job.wanted && !job.headerRead)
            continue;
        if (job.headerRead) {
            const PictureHeader header = readPictureFileHeader(job.key.path.toStdString());
            QMetaObject::invokeMethod(
                this,
                [asker = job.headerAsker, read = std::move(job.headerRead), header] {
                    if (asker)
                        read(header);
                },
                Qt::QueuedConnection);
            continue;
        }
        if (!weigh(job))
            continue;
        work(job);
        // Its place given back before the others look again.
        job.heavy.giveBack();
        changed.notify_all();
    }
}

bool PictureLoader::inBatch(const Job& job)
{
    return drawnSmall(job.key.drawn) && job.weight != PictureTurns::Weight::Heavy;
}

bool PictureLoader::weigh(Job& job)
{
    if (job.weight != PictureTurns::Weight::Unknown || job.wanted->load() <= 0)
        return true;
    return admit(job, readPictureFileHeader(job.key.path.toStdString()), true);
}

bool PictureLoader::admit(Job& job, const PictureHeader& header, bool alone)
{
    if (job.weight != PictureTurns::Weight::Unknown)
        return true;
    const bool heavy = header.valid() && (long long)header.size.width() * header.size.height() > kHeavyPixels;
    job.weight = heavy ? PictureTurns::Weight::Heavy : PictureTurns::Weight::Light;
    if (!heavy)
        return true;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (alone && heavyAllowed()) {
            job.heavy.take(heavyUnderWay, lock);
            return true;
        }
        if (stopping)
            return false;
        // A batch decodes its pictures one after another: a heavy one found
        // in it is taken alone, so that two of a batch (the faces of two rows
        // in view) are decoded side by side, not the second after the first;
        // out of sight, it waits until its batch's first faces have come.
        job.rank = shownPaths.contains(job.key.path) ? PictureTurns::Rank::Shown : PictureTurns::Rank::Later;
        job.parked = !alone && job.rank == PictureTurns::Rank::Later;
        if (!job.parked)
            turns.putBack(job.ticket, job.source, job.weight, job.rank);
        decodes.emplace(job.ticket, std::move(job));
    }
    changed.notify_all();
    return false;
}

void PictureLoader::unpark(const std::vector<unsigned long long>& tickets)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const unsigned long long ticket : tickets) {
            const auto parked = decodes.find(ticket);
            if (parked == decodes.end() || !parked->second.parked)
                continue;
            Job& job = parked->second;
            job.parked = false;
            turns.putBack(job.ticket, job.source, job.weight, job.rank);
        }
    }
    changed.notify_all();
}

void PictureLoader::workSmall(std::vector<Job> jobs)
{
    std::vector<InBatch> batch(jobs.size());
    // One event for the answers that come together.
    const auto post = [this](std::vector<Answered> answers) {
        if (answers.empty())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, answers = std::move(answers)] {
                for (const Answered& answered : answers)
                    answer(answered);
            },
            Qt::QueuedConnection);
    };
    // What the decoders are asked, and the picture of the batch each is.
    std::vector<PictureAsk> asks;
    std::vector<InBatch*> asked;
    std::vector<Answered> unasked;
    for (size_t i = 0; i < jobs.size(); ++i) {
        InBatch& picture = batch[i];
        picture.job = std::move(jobs[i]);
        picture.wanted = picture.job.wanted->load() > 0;
        if (!picture.wanted) {
            unasked.push_back({picture.job.key, BoundedPicture(), false});
            continue;
        }
        if (answerNotNowNow()) {
            emit decodeStarted(picture.job.key.path, picture.job.key.drawn);
            BoundedPicture notNow;
            notNow.refusal = PictureRefusal::NotNow;
            unasked.push_back({picture.job.key, notNow, true});
            continue;
        }
        asks.push_back(picture.job.key);
        asked.push_back(&picture);
    }
    post(std::move(unasked));
    // Each is looked at again at its own turn in the batch: one whose askers
    // all went since the batch began is not decoded, and a heavy one, weighed
    // by the header its decode reads, goes back to be taken alone: at once
    // when in sight, else once the batch's first faces have come from a
    // decoder (or none will), so that it takes no decoder before them.
    std::vector<unsigned long long> heavy;
    bool heavyPutBack = false;
    const auto putHeavyBack = [&] {
        if (heavyPutBack || heavy.empty())
            return;
        heavyPutBack = true;
        unpark(heavy);
    };
    const auto admitted = [&](size_t k, const PictureHeader& header) {
        InBatch& picture = *asked[k];
        if (picture.job.wanted->load() <= 0) {
            picture.wanted = false;
            return false;
        }
        const unsigned long long ticket = picture.job.ticket;
        if (!admit(picture.job, header, false)) {
            picture.taken = false;
            heavy.push_back(ticket);
            return false;
        }
        emit decodeStarted(picture.job.key.path, picture.job.key.drawn);
        return true;
    };
    // Each picture is answered once, as it settles: a face does not wait
    // for the rest of its batch, nor for the larger pictures asked with it.
    const auto answered = [&](std::vector<std::pair<size_t, BoundedPicture>> settled) {
        std::vector<Answered> answers;
        std::vector<QString> penalized;
        // Those settled before any decode hold the heavy ones.
        bool fromADecoder = true;
        for (auto& [k, result] : settled) {
            InBatch& picture = *asked[k];
            // Put back for a later turn: answered then.
            if (!picture.taken) {
                fromADecoder = false;
                continue;
            }
            picture.job.heavy.giveBack();
            if (result.refusal == PictureRefusal::OverBudget)
                penalized.push_back(picture.job.source);
            answers.push_back({picture.job.key, std::move(result), picture.wanted});
        }
        if (!penalized.empty()) {
            std::lock_guard<std::mutex> guard(lock);
            for (const QString& source : penalized)
                turns.penalize(source);
        }
        post(std::move(answers));
        if (fromADecoder)
            putHeavyBack();
    };
    decodeBoundedPictures(asks, admitted, answered);
    putHeavyBack();
}

bool PictureLoader::answerNotNowNow()
{
    int ahead = notNowAhead.load();
    while (ahead > 0 && !notNowAhead.compare_exchange_weak(ahead, ahead - 1)) {
    }
    return ahead > 0;
}

void PictureLoader::work(Job& job)
{
    Answered answered{job.key, BoundedPicture(), job.wanted->load() > 0};
    if (answered.decodedNow) {
        emit decodeStarted(job.key.path, job.key.drawn);
        if (answerNotNowNow())
            answered.result.refusal = PictureRefusal::NotNow;
        else
            answered.result = decodeBoundedPicture(job.key.path, job.key.bound, job.key.drawn, job.key.mode);
    }
    if (answered.result.refusal == PictureRefusal::OverBudget) {
        std::lock_guard<std::mutex> guard(lock);
        turns.penalize(job.source);
    }
    QMetaObject::invokeMethod(
        this, [this, answered = std::move(answered)] { answer(answered); }, Qt::QueuedConnection);
}

void PictureLoader::answer(const Answered& answered)
{
    const Key& key = answered.key;
    auto found = pending.find(key);
    if (found == pending.end())
        return;
    if (answered.decodedNow && answered.result.refusal == PictureRefusal::NotNow) {
        rest(key, found->second);
        return;
    }
    std::vector<Waiter> waiters = std::move(found->second.waiters);
    const QString source = found->second.source;
    pending.erase(found);
    if (!answered.decodedNow) {
        // Dropped as nobody waited; whoever asked again since is asked anew.
        for (Waiter& waiter : waiters) {
            if (waiter.asker && watched.contains(waiter.asker))
                loadBounded(key.path, key.bound, key.drawn, key.mode, waiter.asker, std::move(waiter.verdict), source);
        }
        return;
    }
    emit decoded(key.path, key.drawn, answered.result.image);
    for (Waiter& waiter : waiters) {
        // An answer may delete another asker (a window closing): only those
        // still watched are answered.
        if (waiter.asker && watched.contains(waiter.asker))
            waiter.verdict(answered.result);
    }
}

void PictureLoader::rest(const Key& key, Pending& entry)
{
    ++entry.notNow;
    entry.restTicket = ++lastRest;
    const int doublings = std::min(entry.notNow - 1, 16);
    const int millis = int(std::min<long long>(mostRestMs, (long long)firstRestMs << doublings));
    QTimer::singleShot(millis, this, [this, key, restTicket = entry.restTicket] { wake(key, restTicket); });
    emit resting(key.path, key.drawn);
}

void PictureLoader::wake(const Key& key, unsigned long long restTicket)
{
    auto found = pending.find(key);
    if (found == pending.end() || found->second.restTicket != restTicket)
        return;
    if (found->second.wanted->load() <= 0) {
        pending.erase(found);
        return;
    }
    queueDecode(key, found->second);
}

void PictureLoader::forgetAsker(QObject* asker)
{
    if (inView.count(asker))
        showNow(asker, QSet<QString>());
    watched.remove(asker);
    for (auto& [key, entry] : pending) {
        for (Waiter& waiter : entry.waiters) {
            if (waiter.asker == asker) {
                waiter.asker = nullptr;
                waiter.verdict = nullptr;
                entry.wanted->fetch_sub(1);
            }
        }
    }
}

QImage pictureFrame(const QSize& size)
{
    // Frames of one size are one image: a conversation of photos the same
    // size costs one fill, not a fresh picture-sized one for each on the
    // window thread, and holds one frame, not one per picture waiting.
    static std::mutex framesLock;
    static std::deque<QImage> recent;  // the last used first
    const QSize side = size.expandedTo(QSize(1, 1));
    std::lock_guard<std::mutex> guard(framesLock);
    const auto found =
        std::find_if(recent.begin(), recent.end(), [&](const QImage& frame) { return frame.size() == side; });
    if (found != recent.end()) {
        const QImage frame = *found;
        recent.erase(found);
        recent.push_front(frame);
        return frame;
    }
    // Opaque, as the pixmap the document draws it from: no conversion at a paint.
    QImage frame(side, QImage::Format_RGB32);
    frame.fill(QColor(0xf2, 0xf2, 0xf2));
    QPainter painter(&frame);
    painter.setPen(QColor(0xd8, 0xd8, 0xd8));
    painter.drawRect(frame.rect().adjusted(0, 0, -1, -1));
    painter.end();
    recent.push_front(frame);
    qsizetype held = 0;
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        held += it->sizeInBytes();
        if (held > kFramesKeptBytes) {
            recent.erase(it == recent.begin() ? std::next(it) : it, recent.end());
            break;
        }
    }
    return frame;
}
