#pragma once

#include <QHash>
#include <QImage>

#include "records/RoomInfo.h"
#include "ui/shell/widgets/BaseWindow.h"

class QListWidget;
class QListWidgetItem;

// What a reminder row shows: the conversation as the session list last
// reported it, and its own picture (null when it has none; a one-to-one
// row takes its peer's face when the avatar cache reads it later).
struct RemindEntry {
    RoomInfo room;
    QImage picture;
};

// The list of conversations with unread messages that pops up above the
// notification area while the mouse rests on the tray icon. Rows are keyed
// by room id (Qt::UserRole holds the id); the window keeps its own copy of
// each row's conversation, so a row never points into the session list.
class MsgRemindWnd : public BaseWindow {
    Q_OBJECT
public:
    MsgRemindWnd();
    ~MsgRemindWnd() override;

    // A conversation with unread messages; a second report of the same room
    // refreshes its row and moves it to the top.
    void addRemind(const RoomInfo& room, const QImage& picture, bool atTop);
    void removeRemind(const std::string& roomid);
    // Sizes and places the window for its rows; hides it when there are none.
    bool fitRows();
    void openRemind(QListWidgetItem* item);

    // The row's conversation, or null.
    const RemindEntry* entry(const QString& roomid) const;
    QListWidget* list() const { return listMsgRemind; }

signals:
    void signalNewMsg();
    void signalNoNewMsg();
    void signalMouseEnter();
    void signalMouseLeave();

public slots:
    void showTipWnd();
    void hideTipWnd();
    void slotMouseLeave();

private slots:
    void on_listMsgRemind_itemClicked(QListWidgetItem* item);
    void on_btnIgnoreReminds_clicked();
    void on_btnViewReminds_clicked();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void clearRows();
    // AvatarCache read the face of `uid`: his rows draw it.
    void faceLoaded(int uid);

    QListWidget* listMsgRemind = nullptr;
    bool onIcon = true;
    bool mouseOutside = true;
    bool leaveHandled = true;
    QHash<QString, RemindEntry> entries;
};
