#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "foundation/PictureBounds.h"
#include "foundation/WorkerQueue.h"

// Pictures whose bytes came from outside (faces, chat pictures, card icons,
// a file the user picks), decoded for the windows by a few threads of their
// own through readBoundedPicture, so that no window thread ever decodes one:
// a window draws the picture's frame and fills it in when the answer comes.
//
// A request names a file, its bound and the size it is drawn at; requests for
// the same four while one is waiting or under way share its decode. Each
// asker names an object: its answer runs on the loader's thread (the window
// thread) unless that object was deleted first, and a decode nobody waits for
// any longer is dropped before it starts. Nothing is kept once answered:
// whoever draws a picture often (the avatar cache) keeps it.
class PictureLoader : public QObject {
    Q_OBJECT
public:
    // The picture at the size asked for, or null when it is refused: no
    // picture of ours, larger than its bound, or beyond what a decode may
    // spend.
    using Answer = std::function<void(const QImage&)>;

    explicit PictureLoader(int workers = 3);
    ~PictureLoader() override;

    // The loader the windows share (made on first use, on the window thread).
    static PictureLoader* shared();

    // Asks for `path` decoded within `bound` at `drawn` (as readBoundedPicture
    // reads it); `answer` runs on this object's thread unless `asker` is gone.
    void load(const QString& path, const PictureBound& bound, const QSize& drawn, Qt::AspectRatioMode mode,
              QObject* asker, Answer answer);

    // The size the picture's header announces, or an invalid size when it
    // shows no picture of ours within `bound`, read by a worker ahead of the
    // decodes waiting (a header may take a walk over a large file): a window
    // sizes the picture's frame by it. Answered like load.
    using Announced = std::function<void(const QSize&)>;
    void readSize(const QString& path, const PictureBound& bound, QObject* asker, Announced announced);
    // readSize, then load once the header shows a picture within `bound`:
    // `sized` (may be empty) gets the size announced first, for the frame,
    // and `answer` the picture with that size, or a null picture when either
    // step refuses it. Answered like load.
    using SizedAnswer = std::function<void(const QImage& picture, const QSize& announced)>;
    void loadAfterSize(const QString& path, const PictureBound& bound, const QSize& drawn, Qt::AspectRatioMode mode,
                       QObject* asker, Announced sized, SizedAnswer answer);
    // The picture's header as readPictureFileHeader reads it, read and
    // answered like readSize: for whoever tells why a picture is refused.
    using HeaderRead = std::function<void(const PictureHeader&)>;
    void readHeader(const QString& path, QObject* asker, HeaderRead read);

signals:
    // On the worker thread, as its decode starts.
    void decodeStarted(const QString& path, const QSize& drawn);
    // On this object's thread, once for each decode, before its askers get it.
    void decoded(const QString& path, const QSize& drawn, const QImage& picture);

private:
    using Key = std::tuple<QString, int, long long, int, int, int>;
    struct Waiter {
        QObject* asker;
        Answer answer;
    };
    struct Pending {
        std::vector<Waiter> waiters;
        // How many of the waiters' askers still live; the worker reads it.
        std::shared_ptr<std::atomic<int>> wanted;
    };
    struct Job {
        Key key;
        QString path;
        PictureBound bound{0, 0};
        QSize drawn;
        Qt::AspectRatioMode mode = Qt::KeepAspectRatio;
        std::shared_ptr<std::atomic<int>> wanted;
        // A header only, for readHeader.
        QPointer<QObject> headerAsker;
        HeaderRead headerRead;
    };

    void work(Job& job);
    void answer(const Key& key, const QString& path, const QSize& drawn, const QImage& picture, bool decodedNow);
    void forgetAsker(QObject* asker);

    // Window thread only.
    std::map<Key, Pending> pending;
    QSet<QObject*> watched;
    WorkerQueue<Job> queue;
};

// What a window draws where a picture is still on its way: a pale frame of
// the picture's size.
QImage pictureFrame(const QSize& size);
