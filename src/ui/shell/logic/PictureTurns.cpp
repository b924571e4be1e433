/*
 * Hands out tickets in fair turns among sources. Each rank keeps its sources' waiting tickets,
 * split into light and heavy, and the order in which those sources take turns. A ticket enters
 * through add or putBack, may change rank through move, and leaves through take, which sends its
 * source to the back of the round. Penalized sources stand in a round of their own, reached once
 * no rank's ordinary round has a ticket to give. A source stands in a rank's rounds exactly as
 * long as it has tickets waiting there, and the methods keep the two in step.
 */
#include "ui/shell/logic/PictureTurns.h"

#include <algorithm>

namespace {

// The first of `sources` with a turn that may be taken now.
template <typename Sources, typename Waiting>
auto firstReady(Sources& sources, const Waiting& waiting, bool heavyAllowed) -> decltype(sources.begin())
{
    for (auto at = sources.begin(); at != sources.end(); ++at) {
        const auto& turns = waiting.at(*at);
        if (!turns.light.empty() || (heavyAllowed && !turns.heavy.empty()))
            return at;
    }
    return sources.end();
}

// Where a ticket goes among a source's turns kept in ticket order.
void insertInOrder(std::vector<unsigned long long>& turns, unsigned long long ticket)
{
    // The binary search needs `turns` ascending already: 5 put into {3, 8} gives {3, 5, 8}.
    turns.insert(std::lower_bound(turns.begin(), turns.end(), ticket), ticket);
}

}  // namespace

void PictureTurns::add(unsigned long long ticket, const QString& source, Weight weight, Rank rank)
{
    enqueue(ticket, source, weight, rank, false);
}

void PictureTurns::putBack(unsigned long long ticket, const QString& source, Weight weight, Rank rank)
{
    enqueue(ticket, source, weight, rank, true);
}

void PictureTurns::enqueue(unsigned long long ticket, const QString& source, Weight weight, Rank rank, bool ahead)
{
    Ranked& ranked = ranks[int(rank)];
    Waiting& turns = ranked.waiting[source];
    // Tested before the ticket goes in, so that a source enters its round just once. One that
    // still has tickets here keeps its place, even when a ticket is put back.
    if (turns.empty()) {
        std::list<QString>& round = roundOf(ranked, source);
        ahead ? round.push_front(source) : round.push_back(source);
    }
    std::vector<unsigned long long>& queue = weight == Weight::Heavy ? turns.heavy : turns.light;
    queue.insert(ahead ? queue.begin() : queue.end(), ticket);
}

bool PictureTurns::move(unsigned long long ticket, const QString& source, Rank rank)
{
    // With two ranks, the ticket can only come from the other one; a ticket already at `rank`, or
    // taken meanwhile, gives false and changes nothing.
    Ranked& from = ranks[rank == Rank::Shown ? int(Rank::Later) : int(Rank::Shown)];
    const auto found = from.waiting.find(source);
    if (found == from.waiting.end())
        return false;
    Waiting& turns = found->second;
    bool heavy = false;
    auto at = std::find(turns.light.begin(), turns.light.end(), ticket);
    if (at != turns.light.end()) {
        turns.light.erase(at);
    } else {
        at = std::find(turns.heavy.begin(), turns.heavy.end(), ticket);
        if (at == turns.heavy.end())
            return false;
        turns.heavy.erase(at);
        heavy = true;
    }
    if (turns.empty()) {
        std::list<QString>& round = roundOf(from, source);
        round.erase(std::find(round.begin(), round.end(), source));
        from.waiting.erase(found);
    }
    Ranked& to = ranks[int(rank)];
    Waiting& there = to.waiting[source];
    if (there.empty())
        roundOf(to, source).push_back(source);
    // By ticket rather than at the end, since take compares the front tickets to find the source's
    // oldest.
    insertInOrder(heavy ? there.heavy : there.light, ticket);
    return true;
}

bool PictureTurns::has(bool heavyAllowed) const
{
    for (const Ranked& ranked : ranks)
        if (firstReady(ranked.round, ranked.waiting, heavyAllowed) != ranked.round.end() ||
            firstReady(ranked.penalizedRound, ranked.waiting, heavyAllowed) != ranked.penalizedRound.end())
            return true;
    return false;
}

unsigned long long PictureTurns::take(bool heavyAllowed)
{
    // The ranks' rounds first, then their penalized sources'.
    for (const bool penalizedOnes : {false, true}) {
        for (Ranked& ranked : ranks) {
            std::list<QString>& sources = penalizedOnes ? ranked.penalizedRound : ranked.round;
            const auto at = firstReady(sources, ranked.waiting, heavyAllowed);
            if (at == sources.end())
                continue;
            Waiting& turns = ranked.waiting[*at];
            // Within a source, first come first served; its light pictures first
            // while a heavy one may not be taken.
            std::vector<unsigned long long>* from = &turns.light;
            // With light {5, 9} and heavy {3}, the source gives 3 if heavy ones are allowed, else
            // 5.
            if (heavyAllowed && !turns.heavy.empty() &&
                (turns.light.empty() || turns.heavy.front() < turns.light.front()))
                from = &turns.heavy;
            const unsigned long long ticket = from->front();
            from->erase(from->begin());
            // The source goes to the back of its round, or leaves it.
            if (turns.empty()) {
                // Before the round's entry goes, as `*at` is the name stored in it.
                ranked.waiting.erase(*at);
                sources.erase(at);
            } else {
                sources.splice(sources.end(), sources, at);
            }
            return ticket;
        }
    }
    // Zero means no turn may be taken now, so no ticket may be numbered 0.
    return 0;
}

void PictureTurns::penalize(const QString& source)
{
    if (!penalized.insert(source).second)
        return;
    // Only the place in the rounds changes; the waiting tickets stay, and later ones follow
    // through roundOf.
    for (Ranked& ranked : ranks) {
        const auto at = std::find(ranked.round.begin(), ranked.round.end(), source);
        if (at != ranked.round.end())
            ranked.penalizedRound.splice(ranked.penalizedRound.end(), ranked.round, at);
    }
}

void PictureTurns::clear()
{
    // `penalized` is kept, so a source penalized before is still so for tickets added afterwards.
    for (Ranked& ranked : ranks) {
        ranked.waiting.clear();
        ranked.round.clear();
        ranked.penalizedRound.clear();
    }
}

std::list<QString>& PictureTurns::roundOf(Ranked& ranked, const QString& source)
{
    return penalized.count(source) ? ranked.penalizedRound : ranked.round;
}
