#pragma once

#include <string>

#include "records/CardInfo.h"

class CmsFields;

// The JSON body of a friend-card message.
class CSFriendCardJson {
public:
    explicit CSFriendCardJson(std::string text) : jsonText(std::move(text)) {}
    // False for an empty or unparsable text, or a key of the wrong kind.
    bool Parse();
    void GetCard(CardInfo* out) const { *out = card; }

    // The keys both card kinds carry.
    static void ReadKeys(CmsFields& fields, CardInfo* card);
    // A card body: the common keys, then those moreKeys reads (when given);
    // *card changes only when every key read is of its kind.
    static bool ParseCard(const std::string& text, void (*moreKeys)(CmsFields&, CardInfo*), CardInfo* card);

private:
    std::string jsonText;
    CardInfo card;
};
