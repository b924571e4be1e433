#pragma once

#include <list>
#include <string>
#include <vector>

#include "records/RoomInfo.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/widgets/BaseWindow.h"

class CMsgBase;
class MsgRecordBrowser;
class QLabel;
class QListWidget;
class QListWidgetItem;
struct CONTACTSSTRUCT;

// Browses the stored history of any conversation: one-to-one, room and
// bulletin tabs, the conversations of the tab, and the newest 60 messages
// of the chosen one, oldest first. One instance (Singleton<MsgMgrWnd>).
class MsgMgrWnd : public BaseWindow {
    Q_OBJECT
public:
    MsgMgrWnd();
    ~MsgMgrWnd() override;

    void showPage(int tab, const std::string& roomid);
    void openPage(int tab, const std::string& roomid);
    void appendRecord(const MsgInfo& msg);

    int tab() const { return currentTab; }
    QListWidget* list() const { return listWidget; }
    MsgRecordBrowser* viewer() const { return textBrowser; }
    QLabel* tip() const { return labelTip; }

public slots:
    void on_tabGroup_buttonPressed(int id);
    void on_listWidget_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void on_btnDel_clicked();
    // An own message's failure, receipt or read: its mark in the records shown.
    void msgHandler_delivery(CMsgBase* event);
    // The directory named someone: his records written under a nick take it.
    void msgHandler_personNamed(CMsgBase* event);
    // A received file's new state: its words, or the whole picture, in the
    // records shown.
    void msgHandler_msgFile(CMsgBase* event);

private:
    void initUi();
    void fill(int roomType);
    void clearList();

    std::list<RoomInfo> conversations;
    std::string shownRoom;  // the conversation whose records are shown
    int currentTab = -1;
    std::string tabIds[3];
    QWidget* viewForm = nullptr;
    QLabel* labelTip = nullptr;
    MsgRecordBrowser* textBrowser = nullptr;
    QListWidget* listWidget = nullptr;
    std::vector<CONTACTSSTRUCT*> records;
    BridgeReceiver heardBridge{this};
};
