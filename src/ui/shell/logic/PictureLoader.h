#pragma once

#include <QImage>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/PictureBounds.h"
#include "ui/shell/logic/PictureTurns.h"

// Pictures whose bytes came from outside (faces, chat pictures, card icons,
// a file the user picks), decoded for the windows by a few threads of their
// own through decodeBoundedPicture, so that no window thread ever decodes
// one: a window draws the picture's frame and fills it in when the answer
// comes.
//
// A request names a file, its bound and the size it is drawn at; requests for
// the same four while one is waiting or under way share its decode. Each
// asker names an object: its answer runs on the loader's thread (the window
// thread) unless that object was deleted first, and a decode nobody waits for
// any longer is dropped before it starts. Nothing is kept once answered:
// whoever draws a picture often (the avatar cache) keeps it.
//
// Decodes are taken in turns (PictureTurns): headers first, then one picture
// of each source a round, light pictures never behind heavy ones, and a
// heavy face at a turn of its own, never behind another in a batch. A decode
// answered "not now" (no decoder free, its decoder died or stalled) is no
// answer: the picture rests, its askers keep its frame, and it is decoded
// again once its rest is over (a quarter second, doubling up to eight) or
// as soon as somebody asks for it again. Askers only ever get the picture
// or a refusal for good.
class PictureLoader : public QObject {
    Q_OBJECT
public:
    // The picture at the size asked for, or null when it is refused: no
    // picture of ours, larger than its bound, or beyond what its decode may
    // spend.
    using Answer = std::function<void(const QImage&)>;
    // The same, with why it was refused; never PictureRefusal::NotNow.
    using Verdict = std::function<void(const BoundedPicture&)>;

    explicit PictureLoader(int workers = 3);
    ~PictureLoader() override;

    // The loader the windows share (made on first use, on the window thread).
    static PictureLoader* shared();

    // Asks for `path` decoded within `bound` at `drawn` (as readBoundedPicture
    // reads it); `answer` runs on this object's thread unless `asker` is gone.
    // `source` says whose picture it is (a sender, a person's face) for its
    // turn; empty, it is the asker's.
    void load(const QString& path, const PictureBound& bound, const QSize& drawn, Qt::AspectRatioMode mode,
              QObject* asker, Answer answer, const QString& source = QString());
    void loadBounded(const QString& path, const PictureBound& bound, const QSize& drawn, Qt::AspectRatioMode mode,
                     QObject* asker, Verdict verdict, const QString& source = QString());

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

    // The pictures a window (`viewer`) shows now, by file: their decodes go
    // before those of every picture not in sight, until no viewer shows
    // them any more. The viewer's last call counts; it is forgotten once gone.
    void showNow(QObject* viewer, const QSet<QString>& paths);

    // For tests: the next `decodes` decodes are answered "not now" instead of
    // decoding, as when their decoder died.
    void answerNotNowAtNext(int decodes);
    // For tests: a picture answered "not now" first rests `firstMillis`, then
    // twice as long each time, at most `mostMillis`.
    void setRests(int firstMillis, int mostMillis);

signals:
    // On the worker thread, as its decode starts.
    void decodeStarted(const QString& path, const QSize& drawn);
    // On this object's thread, once for each decode answered for good,
    // before its askers get it.
    void decoded(const QString& path, const QSize& drawn, const QImage& picture);
    // On this object's thread, each time a decode was answered "not now" and
    // the picture rests before it is decoded again.
    void resting(const QString& path, const QSize& drawn);

private:
    // A decode is asked by its picture, bound, size drawn and mode; the
    // asks of one path lie together, ordered by path first.
    using Key = PictureAsk;
    struct KeyOrder {
        using is_transparent = void;
        bool operator()(const Key& a, const Key& b) const;
        bool operator()(const Key& a, const QString& path) const { return a.path < path; }
        bool operator()(const QString& path, const Key& b) const { return path < b.path; }
    };
    // A heavy picture's place among those decoded at once (heavyUnderWay):
    // taken under the lock when its decode may start, given back (taking
    // the lock) once it is done or when the place ends. Moved with its job;
    // never ended nor given back under the lock.
    class HeavyPlace {
    public:
        HeavyPlace() = default;
        HeavyPlace(HeavyPlace&& other) noexcept;
        HeavyPlace& operator=(HeavyPlace&& other) noexcept;
        HeavyPlace(const HeavyPlace&) = delete;
        HeavyPlace& operator=(const HeavyPlace&) = delete;
        ~HeavyPlace() { giveBack(); }
        // Under the lock.
        void take(int& underWay, std::mutex& lock);
        void giveBack();

    private:
        int* underWay = nullptr;
        std::mutex* lock = nullptr;
    };
    struct Waiter {
        QObject* asker;
        Verdict verdict;
    };
    struct Pending {
        std::vector<Waiter> waiters;
        // How many of the waiters' askers still live; the worker reads it.
        std::shared_ptr<std::atomic<int>> wanted;
        QString source;
        int notNow = 0;                     // "not now" answers in a row
        unsigned long long restTicket = 0;  // while resting, the rest's own
        unsigned long long ticket = 0;      // its last decode's
    };
    struct Job {
        Key key{};
        unsigned long long ticket = 0;
        QString source;
        PictureTurns::Weight weight = PictureTurns::Weight::Unknown;
        PictureTurns::Rank rank = PictureTurns::Rank::Later;
        HeavyPlace heavy;  // held while a heavy one is under way
        // A heavy one of a batch, out of sight: out of the turns until its
        // batch's first faces have come or a window shows it.
        bool parked = false;
        std::shared_ptr<std::atomic<int>> wanted;
        // A header only, for readHeader.
        QPointer<QObject> headerAsker;
        HeaderRead headerRead;
    };
    // A small picture of a batch, and what became of it.
    struct InBatch {
        Job job;
        bool wanted = false;  // somebody still waits for it
        bool taken = true;    // false once put back for a later turn
    };
    // A decode's answer, for the window thread.
    struct Answered {
        Key key;
        BoundedPicture result;
        bool decodedNow;  // false when nobody wanted it as its turn came
    };

    // Window thread.
    void queueDecode(const Key& key, Pending& entry);
    // At the first ask of an event a decoder is started ahead, where none
    // runs; the workers are woken once the event that asked ends: a window
    // asking a list's faces is not slowed by the workers that take them up,
    // and asks the decoder once.
    void handOver();
    void answer(const Answered& answered);
    void rest(const Key& key, Pending& entry);
    void wake(const Key& key, unsigned long long restTicket);
    void forgetAsker(QObject* asker);
    void watch(QObject* asker);
    // The waiting decodes of `path` go to the rank.
    void rank(const QString& path, PictureTurns::Rank rank);
    // Workers.
    void run();
    // The next turn's job (under the lock).
    Job takeTurn();
    // Small pictures decoded together, answered in one event.
    void workSmall(std::vector<Job> jobs);
    // Whether a test asked this decode be answered "not now".
    bool answerNotNowNow();
    // Whether the job goes to a batch of small pictures: drawn small and
    // not known to be heavy.
    static bool inBatch(const Job& job);
    // Whether the job may be decoded now; a heavy one that may not, or that
    // came in a batch (not `alone`), is put back for a later turn (one of a
    // batch out of sight parked until its batch unparks it). weigh reads the
    // file's header; admit is told it.
    bool weigh(Job& job);
    bool admit(Job& job, const PictureHeader& header, bool alone);
    // The parked jobs of these tickets wait for their turns.
    void unpark(const std::vector<unsigned long long>& tickets);
    void work(Job& job);
    bool heavyAllowed() const;
    void startWorkers();

    // Window thread only.
    std::map<Key, Pending, KeyOrder> pending;
    QSet<QObject*> watched;
    std::map<QObject*, QSet<QString>> inView;
    QHash<QString, int> viewersOf;  // of each path in view, how many viewers show it
    unsigned long long lastRest = 0;
    bool handOverPosted = false;
    int firstRestMs = 250;
    int mostRestMs = 8000;

    const int workerCount;
    std::vector<std::thread> workers;
    std::atomic<int> notNowAhead{0};
    std::mutex lock;  // everything below
    std::condition_variable changed;
    std::deque<Job> headers;
    std::map<unsigned long long, Job> decodes;  // by ticket
    PictureTurns turns;
    unsigned long long lastTicket = 0;
    int heavyUnderWay = 0;
    // The paths some window shows now, for a decode put back after its turn was taken.
    QSet<QString> shownPaths;
    bool stopping = false;
};

// What a window draws where a picture is still on its way: a pale frame of
// the picture's size.
QImage pictureFrame(const QSize& size);
