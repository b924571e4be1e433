#pragma once

#include <string>

#include "ui/chat/widgets/BaseChatBrowser.h"

class Menu;

// The chat view of the chat windows: sender headers (one per run of
// messages by one sender less than a minute apart), centred notices, the
// separator below stored history, painted block marks, a context menu, and a
// scroll bar shown only under the mouse.
class ChatBrowser : public BaseChatBrowser {
    Q_OBJECT
public:
    explicit ChatBrowser(QWidget* parent = nullptr);
    ~ChatBrowser() override;

    void appendSelfHeader(double oleTime);
    // `timeText` is "year-month-day hour:minute:second".
    void appendPeerHeader(const std::string& senderId, const std::string& senderName, const std::string& timeText);
    void appendNotice(const QString& text);
    void beginHistory();
    void appendHistorySeparator();
    Menu* contextMenu() const { return menu; }

public slots:
    void slotBubbleStyle();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private slots:
    void slotClearView();

private:
    void createMenu();

    Menu* menu = nullptr;
    std::string lastSenderId;
    double lastHeaderTime = 0;
    bool showDate = false;
};
