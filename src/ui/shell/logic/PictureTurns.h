#pragma once

#include <QString>

#include <list>
#include <map>
#include <set>
#include <vector>

// The order the picture loader's workers take its decodes in. The pictures
// a window shows now (the frames in sight of a chat view, the faces of the
// rows a list draws) go before every other. Within that rank and the next,
// each source (a sender, a person's face, a window) has its pictures taken
// one a round with every other source's, not first come first served, so a
// hundred pictures of one sender delay somebody else's face by one turn. A
// source whose picture was refused for what its decode cost waits until no
// other source has a picture waiting. A heavy picture (one that announces
// many pixels) is taken only while the caller allows it: the loader keeps a
// worker for light ones, so a face never waits behind large photos under way.
class PictureTurns {
public:
    // Unknown until a worker has read the picture's header.
    enum class Weight { Unknown, Light, Heavy };
    // Shown: on screen now; Later: asked for what is not in sight.
    enum class Rank { Shown, Later };

    // Waits behind the turns of `source` already waiting in its rank.
    void add(unsigned long long ticket, const QString& source, Weight weight, Rank rank = Rank::Later);
    // Ahead of the turns of `source` waiting: a turn taken and put back.
    void putBack(unsigned long long ticket, const QString& source, Weight weight, Rank rank = Rank::Later);
    // A waiting turn moves to `rank`, in the order of its source's turns
    // there; false when it is not waiting in the other rank.
    bool move(unsigned long long ticket, const QString& source, Rank rank);
    // Whether take would return a turn.
    bool has(bool heavyAllowed) const;
    // The next turn's ticket, 0 when none may be taken now.
    unsigned long long take(bool heavyAllowed);
    // The source's pictures wait for every other source's from now on.
    void penalize(const QString& source);
    void clear();

private:
    // Vectors, not deques: most sources (a face each) wait with one turn,
    // and an empty deque already holds a block of half a kilobyte.
    struct Waiting {
        std::vector<unsigned long long> light;  // Light and Unknown
        std::vector<unsigned long long> heavy;
        bool empty() const { return light.empty() && heavy.empty(); }
    };
    // A rank's sources with a turn waiting, each round the next first.
    struct Ranked {
        std::map<QString, Waiting> waiting;
        std::list<QString> round;
        std::list<QString> penalizedRound;
    };
    std::list<QString>& roundOf(Ranked& ranked, const QString& source);
    // A turn waiting behind the source's others, or ahead of them.
    void enqueue(unsigned long long ticket, const QString& source, Weight weight, Rank rank, bool ahead);

    Ranked ranks[2];
    std::set<QString> penalized;
};
