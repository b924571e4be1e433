#pragma once

#include <list>
#include <string>

#include "records/MsgInfo.h"
#include "records/RoomInfo.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/widgets/BaseWindow.h"
#include "ui/shell/widgets/WndRegistry.h"

class CMsgBase;
class ChatBrowser;
class QListWidget;
class QPushButton;

// Reads one organisation's bulletins: the latest ten listed with sender,
// time and summary, the chosen one shown in full with its date. A snapshot
// taken when the window was made, but for the senders' names, which follow
// a person named since, and the state of a picture's file, which follows
// what the engine tells.
class AnnounceMgrWnd : public BaseWindow {
    Q_OBJECT
public:
    // The session's open reader brought forward, else a new one, shown and
    // filled.
    static AnnounceMgrWnd* open(const RoomInfo& room);
    // The stored bulletin session of the id; a session not stored yet is
    // read under the id alone.
    static AnnounceMgrWnd* open(const std::string& roomid);
    static WndRegistry<AnnounceMgrWnd>* registry(bool create);

    explicit AnnounceMgrWnd(const RoomInfo& room);
    ~AnnounceMgrWnd() override;

    void loadBulletins();

    QListWidget* bulletinRows() const { return listWidget; }
    ChatBrowser* view() const { return textBrowser; }
    QPushButton* dateButton() const { return btnDate; }

public slots:
    void on_listWidget_itemSelectionChanged();
    void on_listWidget_customContextMenuRequested(const QPoint& pos);
    // Somebody named: the rows of his bulletins take the name.
    void msgHandler_personNamed(CMsgBase* event);
    // A bulletin picture's file in a new state: its words, or the whole
    // picture, in the bulletin shown.
    void msgHandler_msgFile(CMsgBase* event);

private:
    std::list<MsgInfo> bulletins;
    RoomInfo room;
    QListWidget* listWidget = nullptr;
    QPushButton* btnDate = nullptr;
    ChatBrowser* textBrowser = nullptr;
    BridgeReceiver heardBridge{this};
};
