/*
 * Shows one remembered account and reports what the mouse does to it. Hovering, clicking and
 * deleting each emit a signal carrying the account number, and the row changes no list or history
 * itself. Pictures arrive either at once as a pixmap or later from the loader, and a shared
 * counter decides which one is still wanted.
 */
#include "ui/signin/widgets/AccountItem.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/PictureBounds.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/widgets/BaseWindow.h"

namespace {
const char* const kDefaultAvatar = ":/Res/Avatar/default.png";

QPixmap smallAvatar(const QPixmap& picture)
{
    return picture.scaled(20, 20, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}
}  // namespace

AccountItem::AccountItem(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (QWidget* form = BaseWindow::loadUi(QStringLiteral(":/ui/accountItemWidget.ui")))
        layout->addWidget(form);
    labelAvatar = findChild<QLabel*>(QStringLiteral("labelAvatar"));
    labelAccount = findChild<QLabel*>(QStringLiteral("labelAccount"));
    btnDel = findChild<QPushButton*>(QStringLiteral("btnDel"));
    setMouseTracking(true);
    if (btnDel) {
        btnDel->hide();
        // removeAccount is both a slot without arguments and a signal with one, so the overload
        // has to be named.
        connect(btnDel, &QPushButton::clicked, this, qOverload<>(&AccountItem::removeAccount));
    }
    setAvatar(QPixmap(kDefaultAvatar));
}

void AccountItem::setAccountNumber(const QString& number)
{
    account = number;
    if (labelAccount)
        labelAccount->setText(number);
}

void AccountItem::setAvatar(const QString& path)
{
    // Returns before the counter moves, so a load already under way may still deliver its picture.
    if (path.isEmpty())
        return;
    // The picture shown (the default person) stays until the picture loader
    // has read the file, and for good when it refuses it.
    const unsigned ticket = ++avatarLoads;
    PictureLoader::shared()->load(path, kFacePictureBound, QSize(20, 20), Qt::IgnoreAspectRatio, this,
                                  [this, ticket](const QImage& picture) {
                                      // A later setAvatar of either kind has moved the counter on:
                                      // if this load drew 2 and the counter is now 3, the late
                                      // result is dropped.
                                      if (ticket != avatarLoads || picture.isNull())
                                          return;
                                      avatar = smallAvatar(QPixmap::fromImage(picture));
                                      if (labelAvatar)
                                          labelAvatar->setPixmap(avatar);
                                  });
}

void AccountItem::setAvatar(const QPixmap& picture)
{
    // Voids a file load still running, so that it cannot replace this pixmap.
    ++avatarLoads;
    avatar = picture.isNull() ? picture : smallAvatar(picture);
    if (labelAvatar)
        labelAvatar->setPixmap(avatar);
}

void AccountItem::removeAccount()
{
    // Passes the click on with the number, resolving to the signal because of the argument.
    emit removeAccount(account);
}

void AccountItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed = true;
    QWidget::mousePressEvent(event);
}

void AccountItem::mouseReleaseEvent(QMouseEvent* event)
{
    // Any button's release counts once a left press was seen. A press on the delete button is
    // taken by that button and never sets the flag.
    if (pressed) {
        pressed = false;
        emit showAccount(account);
    }
    QWidget::mouseReleaseEvent(event);
}

void AccountItem::enterEvent(QEvent* event)
{
    if (btnDel)
        btnDel->show();
    // Lets the panel move the list's current row to the hovered one.
    emit changeAccount(account);
    QWidget::enterEvent(event);
}

void AccountItem::leaveEvent(QEvent* event)
{
    if (btnDel)
        btnDel->hide();
    QWidget::leaveEvent(event);
}
