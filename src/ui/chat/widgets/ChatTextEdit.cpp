#include "ui/chat/widgets/ChatTextEdit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTextImageFormat>
#include <QUrl>

#include "foundation/PictureBounds.h"
#include "ui/chat/logic/ChatGeometry.h"
#include "ui/shell/logic/CurrentUser.h"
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
    const QSize announced = readPictureFileHeader(path.toStdString()).size;
    QImage image = readBoundedPicture(path, kChatPictureBound, inputPictureSize(announced));
    if (image.isNull())
        return false;
    const QSize shown = inputPictureSize(image.size());
    if (shown != image.size())
        image = image.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    document()->addResource(QTextDocument::ImageResource, QUrl(path), image);
    QTextImageFormat format;
    format.setName(path);
    format.setWidth(image.width());
    format.setHeight(image.height());
    insertCursor.insertImage(format);
    return true;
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
