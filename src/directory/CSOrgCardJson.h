#pragma once

#include <string>

#include "records/CardInfo.h"

// The JSON body of an organisation-member card message.
class CSOrgCardJson {
public:
    explicit CSOrgCardJson(std::string text) : jsonText(std::move(text)) {}
    // False for an empty or unparsable text, or a key of the wrong kind.
    bool Parse();
    void GetCard(CardInfo* out) const { *out = card; }

private:
    std::string jsonText;
    CardInfo card;
};
