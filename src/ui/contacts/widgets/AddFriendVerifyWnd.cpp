/*
 * Asks for a verification message and sends a friend request through the contacts engine: by the
 * window's key when it has one, otherwise by mobile number and name. open() brings forward the
 * window registered under a key or makes and registers a new one, and the setters then fill it in.
 * The avatar loads through a callback, and paintEvent draws the default person until it arrives.
 */
#include "ui/contacts/widgets/AddFriendVerifyWnd.h"

#include <QLabel>
#include <QPainter>
#include <QTextEdit>

#include "foundation/PictureBounds.h"
#include "ui/contacts/logic/ContactRules.h"
#include "ui/contacts/logic/ContactsEngine.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/InputTipWnd.h"
#include "ui/shell/widgets/WndRegistry.h"

AddFriendVerifyWnd::AddFriendVerifyWnd(const std::string& uid, QWidget* parent) : BaseWindow(parent), key(uid)
{
    loadWnd(QStringLiteral(":/wnd/addfriendverify.xml"), true);
    setWindowTitle(QStringLiteral("添加好友"));
}

AddFriendVerifyWnd::~AddFriendVerifyWnd()
{
    // Only open() registers a window. One constructed directly must not remove the entry of
    // another window with the same key.
    if (registered)
        Singleton<WndRegistry<AddFriendVerifyWnd>>::getInstance(true)->remove(key);
}

AddFriendVerifyWnd* AddFriendVerifyWnd::open(const std::string& key)
{
    auto* registry = Singleton<WndRegistry<AddFriendVerifyWnd>>::getInstance(true);
    if (QWidget* open = registry->activate(key))
        return static_cast<AddFriendVerifyWnd*>(open);
    auto* window = new AddFriendVerifyWnd(key);
    window->registered = true;
    registry->add(key, window);
    window->show();
    return window;
}

void AddFriendVerifyWnd::setName(const std::string& text)
{
    // Kept besides the label, because a request by mobile sends it and the label may be absent.
    name = text;
    if (auto* label = findChild<QLabel*>("labelName"))
        label->setText(QString::fromStdString(text));
}

void AddFriendVerifyWnd::setMobile(const std::string& text)
{
    mobile = text;
    if (auto* label = findChild<QLabel*>("labelMobile"))
        label->setText(QString::fromStdString(text));
}

void AddFriendVerifyWnd::setAvatar(const std::string& path)
{
    if (path.empty())
        return;
    auto* label = findChild<QLabel*>("labelAvatar");
    // Without the label the size is invalid, and the callback then keeps the picture unscaled.
    const QSize drawn = label ? label->size() : QSize();
    // The default person until the picture loader has read the file, and
    // for good when it refuses it.
    avatar = QPixmap();
    // Each load takes a new number. If a second call makes it 2 while load 1 is still running, the
    // late result of load 1 no longer matches and is dropped, so an older face cannot replace a
    // newer one.
    const unsigned ticket = ++avatarLoads;
    update();
    PictureLoader::shared()->load(
        QString::fromStdString(path), kFacePictureBound, drawn, Qt::IgnoreAspectRatio, this,
        [this, ticket, drawn](const QImage& picture) {
            if (ticket != avatarLoads || picture.isNull())
                return;
            avatar = QPixmap::fromImage(drawn.isValid() && picture.size() != drawn
                                            ? picture.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                            : picture);
            update();
        });
}

void AddFriendVerifyWnd::paintEvent(QPaintEvent* event)
{
    BaseWindow::paintEvent(event);
    auto* label = findChild<QLabel*>("labelAvatar");
    if (!label)
        return;
    QPainter painter(this);
    // The label may sit inside other widgets, so its corner is mapped to window coordinates. The
    // picture is painted on the window itself, beneath the label, which paints later as a child.
    const QRect area(label->mapTo(this, QPoint(0, 0)), label->size());
    if (avatar.isNull()) {
        const QImage& person = Singleton<AvatarCache>::getInstance(true)->defaultAvatar();
        painter.drawImage(area, person.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
        painter.drawPixmap(area, avatar);
    }
}

void AddFriendVerifyWnd::on_btnOK_clicked()
{
    auto* edit = findChild<QTextEdit*>("textEdit");
    const std::string message = edit ? edit->toPlainText().toStdString() : std::string();
    // An empty key means the person is known only by mobile number.
    if (key.empty()) {
        std::string answer;
        const int result = contactsEngine()->AddFriendByMobile(mobile, name, message, &answer);
        // A request that did not go is said here, and the window stays.
        const QString refusal = addFriendRefusalTip(result, answer);
        if (!refusal.isEmpty()) {
            // The tip hangs on the name label when no name was set, otherwise on the mobile label,
            // and on the window itself if that label is missing.
            auto* anchor = findChild<QLabel*>(name.empty() ? "labelName" : "labelMobile");
            QWidget* at = anchor ? static_cast<QWidget*>(anchor) : this;
            InputTipWnd::showTip(refusal, at, at->mapToGlobal(QPoint(0, 0)), 10000, true);
            // Returning before close() keeps the typed message for another try.
            return;
        }
    } else {
        contactsEngine()->AddFriend(key, message);
    }
    close();
}

void AddFriendVerifyWnd::on_btnCancel_clicked()
{
    close();
}
