#pragma once

#include <string>

#include "ui/chat/widgets/BaseChatBrowser.h"

// The message manager's record viewer: every record gets its own header
// with the time of day, no grouping.
class MsgRecordBrowser : public BaseChatBrowser {
    Q_OBJECT
public:
    using BaseChatBrowser::BaseChatBrowser;
    // A `provisional` name is one renameSender may replace.
    void appendHeader(const std::string& senderId, const std::string& senderName, const std::string& timeText,
                      bool provisional = false);

protected:
    void paintEvent(QPaintEvent* event) override;
};
