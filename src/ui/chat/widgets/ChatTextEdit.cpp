#include "ui/chat/widgets/ChatTextEdit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextImageFormat>
#include <QUrl>

#include <utility>
#include <vector>

#include "foundation/PictureBounds.h"
#include "ui/chat/logic/ChatGeometry.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/widgets/Menu.h"

ChatTextEdit::ChatTextEdit(QWidget* parent) : QTextEdit(parent)
{
    insertCursor = textCursor();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont f = font();
    f.setPointSize(10);
    setFont(f);
    contextMenu = new Menu();
    connect(contextMenu->addAction("剪切"), &QAction::triggered, this, &QTextEdit::cut);
    connect(contextMenu->addAction("复制"), &QAction::triggered, this, &QTextEdit::copy);
    pasteAction = contextMenu->addAction("粘贴");
    connect(pasteAction, &QAction::triggered, this, &QTextEdit::paste);
    connect(contextMenu->addAction("全部选择"), &QAction::triggered, this, &QTextEdit::selectAll);
}

ChatTextEdit::~ChatTextEdit()
{
    delete contextMenu;
}

bool ChatTextEdit::insertPicture(const QString& path)
{
    const PictureHeader header = readPictureFileHeader(path.toStdString());
    if (!header.valid() || header.overgrown || !withinPictureBound(header.size, kChatPictureBound))
        return false;
    const QSize shown = inputPictureSize(header.size).expandedTo(QSize(1, 1));
    // The frame holds the place: an image without a resource the document
    // would read from its file whole.
    document()->addResource(QTextDocument::ImageResource, QUrl(path), pictureFrame(shown));
    QTextImageFormat format;
    format.setName(path);
    format.setWidth(shown.width());
    format.setHeight(shown.height());
    insertCursor.insertImage(format);
    PictureLoader::shared()->load(path, kChatPictureBound, shown, Qt::KeepAspectRatio, this,
                                  [this, path, shown](const QImage& picture) { fillPicture(path, shown, picture); });
    return true;
}

void ChatTextEdit::fillPicture(const QString& path, const QSize& shown, const QImage& picture)
{
    if (!picture.isNull()) {
        document()->addResource(
            QTextDocument::ImageResource, QUrl(path),
            picture.size() == shown ? picture : picture.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        viewport()->update();
        emit pictureSettled(path, true);
        return;
    }
    // Refused: every frame of it is taken out, the last first.
    std::vector<std::pair<int, int>> frames;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isImageFormat() &&
                fragment.charFormat().toImageFormat().name() == path)
                frames.emplace_back(fragment.position(), fragment.length());
        }
    }
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
        QTextCursor at(document());
        at.setPosition(frame->first);
        at.setPosition(frame->first + frame->second, QTextCursor::KeepAnchor);
        at.removeSelectedText();
    }
    emit pictureSettled(path, false);
}

void ChatTextEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void ChatTextEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        const int key = currentUser ? currentUser->sendKey() : 0;
        if ((key == 0 && ctrl) || (key == 1 && !ctrl)) {
            emit sendMessage();
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

void ChatTextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    pasteAction->setEnabled(canPaste());
    contextMenu->exec(event->globalPos());
}

void ChatTextEdit::insertFromMimeData(const QMimeData* source)
{
    QTextEdit::insertFromMimeData(source);
}
