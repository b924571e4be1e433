#pragma once

#include <list>
#include <string>

#include "engine/Reply.h"

// The "status" settings document: the automatic replies ("deflt_reply"), the
// quick replies ("quick_reply") and the selected automatic reply
// ("deflt_reply_select"). An empty list leaves its key out.
class ReplySetting {
public:
    // Empties both lists first; false for an empty or unparsable text (the
    // selection then keeps its value).
    bool Parse();
    // Regenerates the kept text from the lists and the selection.
    void Rebuild();

    std::string json;
    std::list<Reply> autoReplies;
    std::list<Reply> quickReplies;
    std::string selectedAutoReplyId;
};
