#pragma once

#include <string>

#include "ui/chat/widgets/BaseChatBrowser.h"

// The message manager's record viewer: every record gets its own header
// with the time of day, no grouping.
class MsgRecordBrowser : public BaseChatBrowser {
    Q_OBJECT
public:
    using BaseChatBrowser::BaseChatBrowser;
    void appendHeader(const std::string& senderId, const std::string& senderName, const std::string& timeText);

protected:
    void paintEvent(QPaintEvent* event) override;
};
