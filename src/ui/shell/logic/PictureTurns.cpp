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

}  // namespace

void PictureTurns::add(unsigned long long ticket, const QString& source, Weight weight)
{
    Waiting& turns = waiting[source];
    if (turns.empty())
        roundOf(source).push_back(source);
    (weight == Weight::Heavy ? turns.heavy : turns.light).push_back(ticket);
}

void PictureTurns::putBack(unsigned long long ticket, const QString& source, Weight weight)
{
    Waiting& turns = waiting[source];
    if (turns.empty())
        roundOf(source).push_front(source);
    (weight == Weight::Heavy ? turns.heavy : turns.light).push_front(ticket);
}

bool PictureTurns::has(bool heavyAllowed) const
{
    return firstReady(round, waiting, heavyAllowed) != round.end() ||
           firstReady(penalizedRound, waiting, heavyAllowed) != penalizedRound.end();
}

unsigned long long PictureTurns::take(bool heavyAllowed)
{
    std::list<QString>* sources = &round;
    auto at = firstReady(round, waiting, heavyAllowed);
    if (at == round.end()) {
        sources = &penalizedRound;
        at = firstReady(penalizedRound, waiting, heavyAllowed);
        if (at == penalizedRound.end())
            return 0;
    }
    Waiting& turns = waiting[*at];
    // Within a source, first come first served; its light pictures first
    // while a heavy one may not be taken.
    std::deque<unsigned long long>* from = &turns.light;
    if (heavyAllowed && !turns.heavy.empty() && (turns.light.empty() || turns.heavy.front() < turns.light.front()))
        from = &turns.heavy;
    const unsigned long long ticket = from->front();
    from->pop_front();
    // The source goes to the back of its round, or leaves it.
    if (turns.empty()) {
        waiting.erase(*at);
        sources->erase(at);
    } else {
        sources->splice(sources->end(), *sources, at);
    }
    return ticket;
}

void PictureTurns::penalize(const QString& source)
{
    if (!penalized.insert(source).second)
        return;
    const auto at = std::find(round.begin(), round.end(), source);
    if (at != round.end())
        penalizedRound.splice(penalizedRound.end(), round, at);
}

void PictureTurns::clear()
{
    waiting.clear();
    round.clear();
    penalizedRound.clear();
}

std::list<QString>& PictureTurns::roundOf(const QString& source)
{
    return penalized.count(source) ? penalizedRound : round;
}
