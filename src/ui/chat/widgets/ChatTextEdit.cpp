#include "ui/chat/widgets/ChatTextEdit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTextImageFormat>
#include <QUrl>

#include "foundation/PictureBounds.h"
#include "ui/chat/logic/ChatGeometry.h"
#include "ui/chat/logic/DocumentImages.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/PictureChoice.h"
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

namespace {
// The frame a chosen picture holds its place with until its header is read.
constexpr int kWaitingSide = 40;
}  // namespace

void ChatTextEdit::insertPicture(const QString& path)
{
    // The frame holds the place at once, where insertCursor stands: an image
    // without a resource the document would read from its file whole.
    const QSize waiting(kWaitingSide, kWaitingSide);
    document()->addResource(QTextDocument::ImageResource, QUrl(path), pictureFrame(waiting));
    QTextImageFormat format;
    format.setName(path);
    format.setWidth(waiting.width());
    format.setHeight(waiting.height());
    insertCursor.insertImage(format);
    askHeader(path, path);
}

QVariant ChatTextEdit::loadResource(int type, const QUrl& name)
{
    const QString text = name.toString();
    if (type != QTextDocument::ImageResource || text.startsWith(':') || name.scheme() == QLatin1String("qrc"))
        return QTextEdit::loadResource(type, name);
    // A picture pasted or dropped in by its address: the document would read
    // and decode it whole here. Its frame holds the place; a file goes the
    // way of a chosen picture, anything else is refused, once the layout
    // that asked is done.
    const QString file = name.isLocalFile() ? name.toLocalFile() : text.startsWith('/') ? text : QString();
    ++reading[text];
    QMetaObject::invokeMethod(
        this,
        [this, text, file] {
            settled(text);
            if (file.isEmpty())
                takeOut(text, unreadablePictureText());
            else
                askHeader(text, file);
        },
        Qt::QueuedConnection);
    return pictureFrame(QSize(kWaitingSide, kWaitingSide));
}

void ChatTextEdit::askHeader(const QString& name, const QString& file)
{
    ++reading[name];
    checkPictureChoice(file, this, [this, name, file](const QString& refusal, const QSize& announced) {
        pictureChecked(name, file, refusal, announced);
    });
}

void ChatTextEdit::pictureChecked(const QString& name, const QString& path, const QString& refusal,
                                  const QSize& announced)
{
    if (!refusal.isEmpty()) {
        settled(name);
        takeOut(name, refusal);
        return;
    }
    const QSize shown = inputPictureSize(announced).expandedTo(QSize(1, 1));
    bool held = false;
    forEachImageNamed(*document(), name, [&held](QTextCursor&) { held = true; });
    settled(name);
    // Sent or deleted meanwhile: nothing left to draw it in.
    if (!held)
        return;
    // Read on under its file's name until the picture loader answers.
    ++reading[path];
    document()->addResource(QTextDocument::ImageResource, QUrl(path), pictureFrame(shown));
    // A pasted picture is named by its file from now on, as a chosen one is:
    // the file is what gets sent.
    if (name != path) {
        forEachImageNamed(*document(), name, [&path](QTextCursor& at) {
            QTextImageFormat format = at.charFormat().toImageFormat();
            format.setName(path);
            at.setCharFormat(format);
        });
    }
    sizeImagesNamed(*document(), path, shown);
    PictureLoader::shared()->load(path, kChatPictureBound, shown, Qt::KeepAspectRatio, this,
                                  [this, path, shown](const QImage& picture) { fillPicture(path, shown, picture); });
}

void ChatTextEdit::fillPicture(const QString& path, const QSize& shown, const QImage& picture)
{
    settled(path);
    if (picture.isNull()) {
        takeOut(path, unreadablePictureText());
        return;
    }
    const QImage drawn =
        picture.size() == shown ? picture : picture.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    document()->addResource(QTextDocument::ImageResource, QUrl(path), drawn);
    viewport()->update();
    emit pictureSettled(path, true);
}

void ChatTextEdit::takeOut(const QString& path, const QString& reason)
{
    forEachImageNamed(*document(), path, [](QTextCursor& frame) { frame.removeSelectedText(); });
    emit pictureRefused(path, reason);
    emit pictureSettled(path, false);
}

void ChatTextEdit::settled(const QString& name)
{
    auto it = reading.find(name);
    if (it != reading.end() && --it.value() <= 0)
        reading.erase(it);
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
