/*
 * Publishes bulletins to an organisation and lists its members beside the input. open() keeps one
 * window per organisation in the registry shared with the other chat windows; the constructor
 * builds the input and fills the member rows. On sending, sendInput() acts on the outcome of
 * sendParts(), and sendPart() picks the engine call for a single part. The member rows hold bare
 * pointers to records that point into the members list, and the destructor frees those records.
 */
#include "ui/chat/widgets/AnnounceWnd.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/PictureBounds.h"
#include "records/MsgType.h"
#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/logic/InputContent.h"
#include "ui/chat/logic/RoomRules.h"
#include "ui/chat/widgets/ChatTextEdit.h"
#include "ui/chat/widgets/OwnedPainter.h"
#include "ui/contacts/logic/ContactRecords.h"
#include "ui/contacts/widgets/FriendInfoWidget.h"
#include "ui/contacts/widgets/OrgBulletinItemDelegate.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/Menu.h"
#include "ui/shell/widgets/PortraitButton.h"

AnnounceWnd* AnnounceWnd::open(const std::string& orgid, const std::string& orgname)
{
    const std::string key = bulletinWindowKey(orgid);
    // The registry holds several kinds of chat window, hence the cast on the way out and a key
    // made for bulletins.
    WndRegistry<BaseChatWnd>* r = registry(true);
    if (QWidget* existing = r->activate(key))
        return qobject_cast<AnnounceWnd*>(existing);
    auto* wnd = new AnnounceWnd(orgid, orgname);
    r->add(key, wnd);
    wnd->show();
    return wnd;
}

AnnounceWnd::AnnounceWnd(const std::string& orgid, const std::string& orgname) : orgId(orgid), orgName(orgname)
{
    registerContactRecords();
    loadWnd(":/wnd/announce.xml", false);
    setMinimumSize(600, 500);
    engine->ClearBulletinUnread(orgId, orgName);
    const QString title = "公告-" + QString::fromStdString(orgName);
    setWindowTitle(title);

    if (auto* area = findChild<QVBoxLayout*>("chatArea")) {
        if (QWidget* tools = loadUi(":/ui/chatminitools.ui")) {
            tools->setFixedHeight(34);
            if (auto* history = tools->findChild<QPushButton*>("btnMsg"))
                history->hide();
            area->insertWidget(0, tools);
        }
        inputEdit = new ChatTextEdit();
        inputEdit->setObjectName("editInput");
        // Goes in at index 1, below the tool strip inserted at 0.
        area->insertWidget(1, inputEdit);
    }
    if (PortraitButton* portrait = addTitlePortrait())
        portrait->setAvatarImage(&Singleton<AvatarCache>::getInstance(true)->bulletinAvatar(), false);
    labelRoomNum = findChild<QLabel*>("labelRoomNum");
    initSendControls();
    if (btnTitle)
        btnTitle->setText(title);

    listMember = findChild<QListWidget*>("listMember");
    if (listMember) {
        listMember->setItemDelegate(ownedPainter(new OrgBulletinItemDelegate(), listMember));
        bool numeric = false;
        const unsigned org = QString::fromStdString(orgId).toUInt(&numeric);
        // An id that is not a plain unsigned number, such as an empty one, skips the engine call:
        // the member list stays empty and the count label is left as loaded.
        if (numeric && engine->GetOrgMembers(org, members, true)) {
            for (CmsMemberInfoEx& member : members) {
                auto* record = new BULLETINMEMBERSTRUCT;
                // Points into the members list, whose elements stay put; members must not be
                // refilled while rows exist.
                record->member = &member;
                record->picture = QPixmap(QStringLiteral(":/Res/Avatar/default.png"));
                // A member's picture came from outside: read by the picture
                // loader, at the size it is drawn, in place of the default
                // person when it comes. The records live as long as the window.
                if (!member.photourllocalstore.empty()) {
                    PictureLoader::shared()->load(QString::fromStdString(member.photourllocalstore), kFacePictureBound,
                                                  QSize(20, 20), Qt::IgnoreAspectRatio, this,
                                                  [this, record](const QImage& picture) {
                                                      // A picture that could not be read leaves the
                                                      // default one in place.
                                                      if (picture.isNull())
                                                          return;
                                                      record->picture = QPixmap::fromImage(picture);
                                                      // The row's data is still the same pointer, so the
                                                      // list does not notice the new picture by itself and
                                                      // is repainted by hand.
                                                      if (listMember)
                                                          listMember->viewport()->update();
                                                  });
                }
                auto* row = new QListWidgetItem(listMember);
                row->setData(Qt::UserRole, QVariant::fromValue(record));
            }
            // Taken from the rows, after the loop has added them all.
            if (labelRoomNum)
                labelRoomNum->setText(roomMemberCountText(listMember->count()));
        }
    }
    connectSignals();
}

AnnounceWnd::~AnnounceWnd()
{
    // The key is built again from orgId, the same way as in open(), so the entry removed is the
    // one added there. Passing false avoids making a registry during closing.
    if (WndRegistry<BaseChatWnd>* r = registry(false))
        r->remove(bulletinWindowKey(orgId));
    if (listMember) {
        QList<BULLETINMEMBERSTRUCT*> records;
        for (int i = 0; i < listMember->count(); ++i)
            records.append(listMember->item(i)->data(Qt::UserRole).value<BULLETINMEMBERSTRUCT*>());
        // The rows go before their records, so no row is left pointing at a deleted one; the
        // pointers were copied out beforehand because clear() destroys the only other copies.
        listMember->clear();
        qDeleteAll(records);
    }
}

void AnnounceWnd::sendInput()
{
    // Only Whole closes the window; every other outcome leaves it open, and only Stopped shows an
    // error.
    switch (sendParts()) {
    case Sent::Whole:
        close();
        break;
    case Sent::Stopped:
        // Refused (offline): what was not published stays in the window.
        showSendError();
        break;
    case Sent::Nothing:
    case Sent::SomeStay:
        break;
    }
}

SendAnswer AnnounceWnd::sendPart(const InputPart& part, std::string& msgid, double& oleTime)
{
    // A part of a kind not sent here stops the send, as a refusal would.
    SendAnswer result = kSendOffline;
    switch (part.code) {
    case InputText:
        result = engine->SendBulletinText(msgid, oleTime, orgId, orgName, part.content);
        break;
    case InputEmotion:
        result = engine->SendBulletinEmotion(msgid, oleTime, orgId, orgName, part.content);
        break;
    case InputPictureFile:
        result = engine->SendBulletinPict(msgid, oleTime, orgId, orgName, part.content);
        break;
    case InputPictureData:
        result = engine->SendBulletinPictData(msgid, oleTime, orgId, orgName, part.content);
        break;
    }
    // Only a queued part is announced. This comes after the switch because msgid and oleTime are
    // handed to the send call by reference and passed on from there. A part with an unlisted code
    // keeps kSendOffline and so skips this block.
    if (result == kSendQueued) {
        RoomInfo room;
        room.roomtype = ROOMTYPE_BULLETIN;
        room.roomname = orgName;
        // The session's id is made by the engine from orgId; it is not the key this window is
        // registered under.
        engine->MakeBulletinRoomId(orgId, room.roomid);
        announcePart(room, part, MSG_BULLETIN_TEXT, MSG_BULLETIN_PICTURE, msgid, oleTime);
    }
    return result;
}

void AnnounceWnd::on_btnFace_pressed()
{
    showFacePanel();
}

void AnnounceWnd::on_btnFlex_clicked()
{
    toggleSidePanel(findChild<QWidget*>("rightPanel"));
}

void AnnounceWnd::on_listMember_customContextMenuRequested(const QPoint& pos)
{
    if (!listMember)
        return;
    // Null when the click fell on empty space below the rows, in which case no menu opens.
    QListWidgetItem* row = listMember->itemAt(pos);
    if (!row || !row->data(Qt::UserRole).value<BULLETINMEMBERSTRUCT*>())
        return;
    // slotShowProfile takes no row and reads the current one, so the clicked row must become
    // current before the menu runs.
    listMember->setCurrentItem(row);
    Menu menu(nullptr);
    connect(menu.addAction("查看资料"), &QAction::triggered, this, &AnnounceWnd::slotShowProfile);
    // exec() blocks until the menu closes, so the menu can live on the stack. The position is
    // relative to the viewport, not to the list's frame, and is mapped from there.
    menu.exec(listMember->viewport()->mapToGlobal(pos));
}

void AnnounceWnd::slotShowProfile()
{
    // Checked again because the slot is public and can be called without the menu, when no row may
    // be current.
    if (!listMember || !listMember->currentItem())
        return;
    auto* record = listMember->currentItem()->data(Qt::UserRole).value<BULLETINMEMBERSTRUCT*>();
    if (record && record->member)
        FriendInfoWidget::open(std::to_string(record->member->uid));
}
