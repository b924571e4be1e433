/*
 * Paints the hits of a keyword search as one tall page inside a scroll area and follows the row
 * under the mouse. The entries and their rectangles live in the PinyinIndex held by OrgDataCache:
 * search() takes the page height from it, and painting and hit testing then read the same
 * rectangles. Hover is kept twice, as the hovered pointer that a double click acts on and as a
 * flag in the entry that paintEntry reads, so both have to change together.
 */
#include "ui/contacts/widgets/PYSearchListWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "ui/contacts/logic/ContactRules.h"
#include "ui/contacts/logic/ContactsEngine.h"
#include "ui/contacts/logic/ContactsWindows.h"
#include "ui/contacts/logic/OrgDataCache.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/TextFont.h"

PYSearchListWidget::PYSearchListWidget(QScrollArea* scrollArea) : QWidget(nullptr), container(scrollArea)
{
    // Without tracking, Qt sends move events only while a button is held, and the hover row would
    // not follow the mouse.
    setMouseTracking(true);
    // A face drawn before its picture was read is drawn again once it is.
    connect(Singleton<AvatarCache>::getInstance(true), &AvatarCache::avatarLoaded, this,
            QOverload<>::of(&QWidget::update));
}

PinyinIndex& PYSearchListWidget::index() const
{
    return Singleton<OrgDataCache>::getInstance(true)->pinyinIndex();
}

void PYSearchListWidget::search(const std::string& keyword)
{
    // A search typed while the organisation still loads finds what a loaded
    // one would.
    Singleton<OrgDataCache>::getInstance(true)->finishLoading();
    // The index returns the height its results need. The page is never shorter than the scroll
    // area: results of 150 pixels in an area of 400 still give a page of 400.
    const int height = index().search(keyword);
    const int containerHeight = container ? container->height() : 0;
    setFixedHeight(std::max(height, containerHeight));
    update();
}

void PYSearchListWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const PinyinIndex& pinyin = index();
    const SearchSection* sections[] = {&pinyin.friendSection(), &pinyin.memberSection(), &pinyin.orgSection()};
    const bool any = sections[0]->visible || sections[1]->visible || sections[2]->visible;
    if (!any) {
        painter.setPen(QColor("#606060"));
        painter.drawText(QRect(0, 20, width(), 30), Qt::AlignHCenter | Qt::AlignTop,
                         QStringLiteral("无本地搜索结果..."));
        return;
    }
    // Painting uses the page's own coordinates, so the scroll value is the first y in view. With
    // no scroll area the whole widget counts as visible.
    const int top = container && container->verticalScrollBar() ? container->verticalScrollBar()->value() : 0;
    const int visibleBottom = container ? container->rect().bottom() : height();
    painter.setFont(textFont(9));
    painter.setPen(QColor("#808080"));
    for (const SearchSection* section : sections) {
        if (section->visible && section->rect.bottom() > top)
            painter.drawText(QRect(8, section->rect.top(), width() - 8, section->rect.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, section->title);
    }
    // Returns false once a row starts below the view, which relies on entries running from top to
    // bottom. Scrolled to 90 in an area 300 high, a row covering 60 to 89 is skipped and one
    // starting at 390 ends the loop.
    auto paintSet = [&](const std::vector<PYItem*>& entries) {
        for (const PYItem* entry : entries) {
            if (!entry->matched)
                continue;
            if (entry->rect.bottom() < top)
                continue;
            if (entry->rect.top() > top + visibleBottom)
                return false;
            paintEntry(painter, entry);
        }
        return true;
    };
    // Members are laid out below the friends, so when the friends already ran past the lower edge
    // no member can be in view.
    if (sections[0]->visible && !paintSet(pinyin.friends()))
        return;
    if (sections[1]->visible)
        paintSet(pinyin.members());
}

void PYSearchListWidget::paintEntry(QPainter& painter, const PYItem* entry)
{
    QRect row = entry->rect;
    row.setRight(width() - 1);
    painter.save();
    if (entry->hovered)
        painter.fillRect(row, QColor("#fbefc1"));
    AvatarCache* avatars = Singleton<AvatarCache>::getInstance(true);
    avatars->shownNow(entry->picture);
    // A missing picture and an empty one both fall back to the default face.
    const QImage& source = entry->picture && !entry->picture->isNull() ? *entry->picture : avatars->defaultAvatar();
    const QImage picture = source.scaled(20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int pictureY = row.top() + (row.height() - 20) / 2;
    const bool grey = entry->type == 2 && entry->member->invitedtag != 0;
    if (grey)
        avatars->drawGreyAvatar(&painter, row.left() + 8, pictureY, picture);
    else
        avatars->drawAvatar(&painter, row.left() + 8, pictureY, picture);

    QString name;
    std::string mobile;
    if (entry->type == 1) {
        name = QString::fromStdString(entry->roster->displayname);
        mobile = entry->roster->mobile;
    } else {
        name = QString::fromStdString(memberRowName(*entry->member));
        mobile = entry->member->mobile;
    }
    const QFont nameFont = textFont(10);
    painter.setFont(nameFont);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(nameFont);
    // A row 280 pixels wide gives the name 192. The number is placed from the width of the name
    // after eliding, so it follows the text as drawn.
    const int room = row.width() - 88;
    if (metrics.horizontalAdvance(name) >= room)
        name = metrics.elidedText(name, Qt::ElideRight, room);
    const int nameLeft = row.left() + 8 + 26;
    painter.drawText(QRect(nameLeft, row.top(), row.right() - nameLeft, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     name);
    const int numberLeft = nameLeft + metrics.horizontalAdvance(name);
    painter.setFont(textFont(9));
    painter.setPen(QColor("#808080"));
    painter.drawText(QRect(numberLeft, row.top(), row.right() - numberLeft, row.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, searchRowNumber(mobile));
    painter.restore();
}

void PYSearchListWidget::mouseMoveEvent(QMouseEvent* event)
{
    // The event position is already in page coordinates, so no scroll offset is added. A repaint
    // is asked for only when the row changes, not on each move.
    PYItem* under = index().entryAt(event->pos().y());
    if (under != hovered) {
        if (hovered)
            hovered->hovered = false;
        hovered = under;
        if (hovered)
            hovered->hovered = true;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void PYSearchListWidget::leaveEvent(QEvent* event)
{
    if (hovered)
        hovered->hovered = false;
    hovered = nullptr;
    update();
    QWidget::leaveEvent(event);
}

void PYSearchListWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    ContactsWindows* windows = contactsWindows();
    if (!hovered || !windows)
        return;
    // A friend's chat is opened with organisation 0, a member's with the member's own orgid. A
    // member whose invitedtag is 1 gets no chat.
    if (hovered->type == 1) {
        windows->openSingleChat(hovered->roster->uid, 0);
    } else if (hovered->member->invitedtag != 1) {
        windows->openSingleChat(std::to_string(hovered->member->uid), static_cast<int>(hovered->member->orgid));
    }
}
