#pragma once

// What the chat tests read off a message view, the picture files they show, a user's double-click on a
// message's body, and an engine event told through the windows' bridge.
#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QTextEdit>
#include <QTextDocument>

#include <string>
#include <vector>

#include "engine/CMsgBase.h"
#include "support/TempDir.h"
#include "ui/chat/widgets/BaseChatWnd.h"
#include "ui/chat/widgets/NotDeliveredMark.h"
#include "ui/chat/widgets/TxBlockData.h"
#include "ui/shell/logic/IMEventHandler.h"

namespace chattest {

// A received picture's two files in a folder of their own: its thumbnail
// (40x30) and the whole picture (80x60).
struct PictureFiles {
    PictureFiles()
    {
        QImage(40, 30, QImage::Format_RGB32).save(QString::fromStdString(thumb));
        QImage(80, 60, QImage::Format_RGB32).save(QString::fromStdString(full));
    }
    lumo::testing::TempDir dir;
    const std::string thumb = dir.file("thumb.png");
    const std::string full = dir.file("full.png");
};

// The view's text as it reads: toPlainText with each "未送达" mark, one object
// of the text, by its words.
inline QString shownText(const QTextEdit* view)
{
    QString text = view->toPlainText();
    std::vector<int> marks;
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().objectType() == NotDeliveredMark::objectType)
                for (int at = 0; at < it.fragment().length(); ++at)
                    marks.push_back(it.fragment().position() + at);
    for (auto it = marks.rbegin(); it != marks.rend(); ++it)
        text.replace(*it, 1, NotDeliveredMark::words());
    return text;
}

// Where each "未送达" mark is drawn in the view's document, top to bottom:
// from its start to its end on its line, and whether it lies on one line.
struct MarkPlace {
    QRectF box;
    bool oneLine = false;
};
inline std::vector<MarkPlace> markPlaces(const QTextEdit* view)
{
    std::vector<MarkPlace> places;
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().objectType() != NotDeliveredMark::objectType)
                continue;
            const int at = it.fragment().position() - b.position();
            const QTextLine first = b.layout()->lineForTextPosition(at);
            const QTextLine last = b.layout()->lineForTextPosition(at + 1);
            MarkPlace place;
            place.oneLine = first.isValid() && first.lineNumber() == last.lineNumber();
            if (first.isValid())
                place.box = QRectF(QPointF(first.cursorToX(at), first.y()),
                                   QPointF(first.cursorToX(at + 1), first.y() + first.height()));
            places.push_back(place);
        }
    return places;
}

// The files of the pictures the document shows, top to bottom.
inline std::vector<std::string> shownPictures(const QTextDocument* doc)
{
    std::vector<std::string> names;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                names.push_back(it.fragment().charFormat().toImageFormat().name().toStdString());
    return names;
}

// The sizes the document draws the images of the file `path` at, top to bottom.
inline std::vector<QSize> imagesNamed(const QTextDocument* doc, const QString& path)
{
    std::vector<QSize> sizes;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat() && format.toImageFormat().name() == path)
                sizes.emplace_back(int(format.toImageFormat().width()), int(format.toImageFormat().height()));
        }
    return sizes;
}

// The ids of the messages the view shows, in the order it shows them.
inline std::vector<std::string> shownMessages(const QTextDocument* doc)
{
    std::vector<std::string> ids;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        auto* data = dynamic_cast<TxBlockBaseData*>(b.userData());
        if (data && (ids.empty() || ids.back() != data->msgId))
            ids.push_back(data->msgId);
    }
    return ids;
}

// The last block of the message's body; invalid when the view has none.
inline QTextBlock bodyOf(const QTextDocument* doc, const std::string& msgid)
{
    QTextBlock found;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        auto* data = dynamic_cast<TxBlockBaseData*>(b.userData());
        if (data && data->msgId == msgid)
            found = b;
    }
    return found;
}

// Double-clicks the start of the message's body (a picture's, the picture)
// in the shown view; false when the view has no such body.
inline bool doubleClickBody(QTextBrowser* view, const std::string& msgid)
{
    const QTextBlock body = bodyOf(view->document(), msgid);
    if (!body.isValid())
        return false;
    const QTextCursor at(body);
    view->setTextCursor(at);
    view->ensureCursorVisible();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->cursorRect(at).center() + QPoint(4, 0));
    return true;
}

// A bridge without an engine, the windows' event source while it lives:
// windows made meanwhile take their events from it.
struct WindowsBridge {
    WindowsBridge() { BaseChatWnd::setEventSource(&bridge); }
    ~WindowsBridge() { BaseChatWnd::setEventSource(nullptr); }
    WindowsBridge(const WindowsBridge&) = delete;
    WindowsBridge& operator=(const WindowsBridge&) = delete;
    IMEventHandler bridge{nullptr};
};

// The engine broadcasts the event through the bridge, as to any listener,
// and every window's queued slot takes it.
inline void tellThrough(IMEventHandler& bridge, CMsgBase* event)
{
    event->AddRef();  // the broadcast's reference
    bridge.OnMsg(event);
    QCoreApplication::sendPostedEvents();
}

}  // namespace chattest
