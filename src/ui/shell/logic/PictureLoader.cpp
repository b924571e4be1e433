#include "ui/shell/logic/PictureLoader.h"

#include <QMetaObject>
#include <QPainter>

#include "ui/shell/logic/Singleton.h"

PictureLoader::PictureLoader(int workers)
    : queue(workers, WorkerQueue<Job>::Steps{nullptr, [this](Job& job) { work(job); }, nullptr})
{}

PictureLoader::~PictureLoader()
{
    // The decodes under way end first; their answers, posted to this object,
    // go with it.
    queue.Stop();
}

PictureLoader* PictureLoader::shared()
{
    return Singleton<PictureLoader>::getInstance(true);
}

void PictureLoader::load(const QString& path, const PictureBound& bound, const QSize& drawn, Qt::AspectRatioMode mode,
                         QObject* asker, Answer answer)
{
    if (!asker || !answer)
        return;
    if (!watched.contains(asker)) {
        watched.insert(asker);
        connect(asker, &QObject::destroyed, this, [this, asker] { forgetAsker(asker); });
    }
    const Key key(path, bound.maxSide, bound.maxPixels, drawn.width(), drawn.height(), int(mode));
    auto found = pending.find(key);
    if (found != pending.end()) {
        found->second.waiters.push_back({asker, std::move(answer)});
        found->second.wanted->fetch_add(1);
        return;
    }
    Pending& entry = pending[key];
    entry.waiters.push_back({asker, std::move(answer)});
    entry.wanted = std::make_shared<std::atomic<int>>(1);
    Job job{key, path, bound, drawn, mode, entry.wanted, {}, {}};
    queue.Queue([&job](std::list<Job>& waiting) {
        waiting.push_back(std::move(job));
        return true;
    });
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
    Job job;
    job.path = path;
    job.headerAsker = asker;
    job.headerRead = std::move(read);
    queue.Queue([&job](std::list<Job>& waiting) {
        waiting.push_front(std::move(job));
        return true;
    });
}

void PictureLoader::work(Job& job)
{
    if (job.headerRead) {
        const PictureHeader header = readPictureFileHeader(job.path.toStdString());
        QMetaObject::invokeMethod(
            this,
            [asker = job.headerAsker, read = std::move(job.headerRead), header] {
                if (asker)
                    read(header);
            },
            Qt::QueuedConnection);
        return;
    }
    QImage picture;
    const bool wanted = job.wanted->load() > 0;
    if (wanted) {
        emit decodeStarted(job.path, job.drawn);
        picture = readBoundedPicture(job.path, job.bound, job.drawn, job.mode);
    }
    QMetaObject::invokeMethod(
        this,
        [this, key = job.key, path = job.path, drawn = job.drawn, picture, wanted] {
            answer(key, path, drawn, picture, wanted);
        },
        Qt::QueuedConnection);
}

void PictureLoader::answer(const Key& key, const QString& path, const QSize& drawn, const QImage& picture,
                           bool decodedNow)
{
    auto found = pending.find(key);
    if (found == pending.end())
        return;
    std::vector<Waiter> waiters = std::move(found->second.waiters);
    pending.erase(found);
    if (!decodedNow) {
        // Dropped as nobody waited; whoever asked again since is asked anew.
        for (Waiter& waiter : waiters) {
            if (waiter.asker && watched.contains(waiter.asker))
                load(path, PictureBound{std::get<1>(key), std::get<2>(key)}, drawn,
                     Qt::AspectRatioMode(std::get<5>(key)), waiter.asker, std::move(waiter.answer));
        }
        return;
    }
    emit decoded(path, drawn, picture);
    for (Waiter& waiter : waiters) {
        // An answer may delete another asker (a window closing): only those
        // still watched are answered.
        if (waiter.asker && watched.contains(waiter.asker))
            waiter.answer(picture);
    }
}

void PictureLoader::forgetAsker(QObject* asker)
{
    watched.remove(asker);
    for (auto& [key, entry] : pending) {
        for (Waiter& waiter : entry.waiters) {
            if (waiter.asker == asker) {
                waiter.asker = nullptr;
                waiter.answer = nullptr;
                entry.wanted->fetch_sub(1);
            }
        }
    }
}

QImage pictureFrame(const QSize& size)
{
    QImage frame(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(0xf2, 0xf2, 0xf2));
    QPainter painter(&frame);
    painter.setPen(QColor(0xd8, 0xd8, 0xd8));
    painter.drawRect(frame.rect().adjusted(0, 0, -1, -1));
    return frame;
}
