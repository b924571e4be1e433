#pragma once

#include <string>

#include "records/CardInfo.h"

// The stored body (msgdata) of a card message: written here by the sender and
// the receivers alike, and read here by every reader of stored messages.
class CardJson {
public:
    // The card kind a message kind carries: 0 a friend's, 1 an organisation
    // member's, -1 none.
    static int KindOf(int msgtype);
    // The common keys, and a member card's own ones when card.type is not 0.
    static std::string Write(const CardInfo& card);
    // False, with *card as it was, for a message kind that carries no card or
    // a body that does not read.
    static bool Read(int msgtype, const std::string& text, CardInfo* card);
};
