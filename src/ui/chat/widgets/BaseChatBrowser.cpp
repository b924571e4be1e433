#include "ui/chat/widgets/BaseChatBrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <vector>

#include "foundation/PictureBounds.h"
#include "ui/chat/logic/ChatGeometry.h"
#include "ui/chat/logic/PictureFrames.h"
#include "ui/chat/logic/ChatText.h"
#include "ui/chat/logic/FaceTable.h"
#include "ui/chat/logic/InputContent.h"
#include "ui/chat/logic/MessageDisplay.h"
#include "ui/chat/logic/MsgFileState.h"
#include "ui/chat/widgets/TxBlockAudioData.h"
#include "ui/chat/widgets/TxBlockCardData.h"
#include "ui/chat/widgets/TxBlockFileData2.h"
#include "ui/shell/logic/PictureChoice.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/logic/Singleton.h"

namespace {
// A message body's left margin: the block dot is painted in it.
constexpr int kBodyIndent = 17;

// The frame a picture gets until its header has been read.
const QSize kPendingFrame(160, 120);

// A picture fitted into the view's box, never enlarged.
QSize shownPictureSize(const QSize& picture, const QSize& box)
{
    if (picture.width() <= box.width() && picture.height() <= box.height())
        return picture;
    return picture.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QTextCharFormat refusalFormat()
{
    QTextCharFormat text;
    text.setForeground(QColor(0x99, 0x99, 0x99));
    text.setFontPointSize(9);
    return text;
}

}  // namespace

BaseChatBrowser::BaseChatBrowser(QWidget* parent) : QTextBrowser(parent)
{
    cursor = textCursor();
    initView();
}

BaseChatBrowser::~BaseChatBrowser()
{
    // The objects are block data of the document; they die with it, before
    // the tracker and the handler that point at them.
    tracker.forget();
    document()->documentLayout()->unregisterHandler(TxBlockData::objectType, &objectInterface);
    document()->documentLayout()->unregisterHandler(NotDeliveredMark::objectType, &notDeliveredMark);
}

void BaseChatBrowser::initView()
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont f = font();
    f.setPointSize(10);
    setFont(f);
    setReadOnly(true);
    setOpenLinks(false);
    charFormat.setFontPointSize(9);
    blockFormat.setLineHeight(5, QTextBlockFormat::LineDistanceHeight);
    document()->documentLayout()->registerHandler(TxBlockData::objectType, &objectInterface);
    document()->documentLayout()->registerHandler(NotDeliveredMark::objectType, &notDeliveredMark);
    tracker.setView(this);
    handler.setView(this);
    connect(&tracker, &TextEditTracker::txButtonClicked, &handler, &TxObjectHandler::slotTxButtonClicked);
    // A view that showed its newest line goes on showing it when what is
    // above grows (a picture's frame sized by its header, then the picture)
    // or its room shrinks, as when the not-connected tip opens above it; one
    // scrolled back stays where it was.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { showingEnd = value == bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (showingEnd)
            bar->setValue(maximum);
    });
}

void BaseChatBrowser::appendHtml(const QString& html)
{
    settle();
    cursor.mergeBlockFormat(blockFormat);
    const int start = cursor.position();
    cursor.insertHtml(html);
    readPictureFiles(start, cursor.position());
}

void BaseChatBrowser::readPictureFiles(int start, int end)
{
    std::vector<QString> paths;
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.position() < start || fragment.position() >= end ||
                !fragment.charFormat().isImageFormat())
                continue;
            const QString name = fragment.charFormat().toImageFormat().name();
            if (!isPictureFileName(name))
                continue;
            // A fragment holds as many images as it has characters.
            for (int at = fragment.position(); at < fragment.position() + fragment.length(); ++at)
                frames.add(name, at);
            paths.push_back(name);
        }
    }
    // Drawn from what is held under its name (the input's copy) until its
    // header and then the picture itself have been read for the view.
    for (const QString& path : paths)
        askPicture(path);
}

void BaseChatBrowser::appendText(const MsgInfo& msg)
{
    settle();
    blockFormat.setLeftMargin(kBodyIndent);
    cursor.mergeBlockFormat(blockFormat);
    const int start = cursor.position();
    cursor.insertHtml(chatTextToHtml(msg.msgdata, *Singleton<FaceTable>::getInstance()));
    // Into a view's first block (a bulletin reader shows one body alone) the
    // fragment brings its own block format: the body's indent, where the dot
    // stands, is set again over what was inserted.
    QTextCursor inserted(cursor);
    inserted.setPosition(start, QTextCursor::KeepAnchor);
    QTextBlockFormat indent;
    indent.setLeftMargin(kBodyIndent);
    inserted.mergeBlockFormat(indent);
    cursor.block().setUserData(new TxBlockBaseData(msg.msgid, TxBlockBaseData::KindPlain));
}

void BaseChatBrowser::insertPicture(QTextCursor& at, const std::string& file)
{
    const QString path = QString::fromStdString(file);
    // A frame at once, sized by the picture's header as soon as a worker
    // has read it; an image without a resource the document would read from
    // its file whole.
    const QSize pending = shownPictureSize(kPendingFrame, viewPictureBox(size()));
    showResource(path, pictureFrame(pending));
    QTextImageFormat format;
    format.setName(path);
    format.setWidth(pending.width());
    format.setHeight(pending.height());
    at.insertImage(format);
    frames.add(path, at.position() - 1);
    askPicture(path);
}

void BaseChatBrowser::askPicture(const QString& path)
{
    const QSize box = viewPictureBox(size());
    filled.erase(path);
    PictureLoader::shared()->readSize(path, kChatPictureBound, this, [this, path](const QSize& announced) {
        if (!announced.isValid() || filled.count(path))
            return;
        // The view's box as it is now: it may have been laid out since.
        const QSize shown = shownPictureSize(announced, viewPictureBox(size()));
        frames.size(path, shown);
        showResource(path, pictureFrame(shown));
        viewport()->update();
    });
    PictureLoader::shared()->load(path, kChatPictureBound, box, Qt::KeepAspectRatio, this,
                                  [this, path, box](const QImage& picture) { fillPicture(path, box, picture); });
}

void BaseChatBrowser::showResource(const QString& path, const QImage& image)
{
    // Held as it is: a pixmap made here would copy every picture on the
    // window thread, where a paint converts only the few in sight.
    document()->addResource(QTextDocument::ImageResource, QUrl(path), image);
}

void BaseChatBrowser::fillPicture(const QString& path, const QSize& box, const QImage& picture)
{
    if (!picture.isNull()) {
        const QImage fitted = picture.width() > box.width() || picture.height() > box.height()
                                  ? picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                  : picture;
        filled.insert(path);
        // The frame has the picture's size already unless its header came
        // late, announced another size or the view was laid out since.
        const QSize shown = shownPictureSize(fitted.size(), viewPictureBox(size()));
        if (frames.shownSize(path) != shown)
            frames.size(path, shown);
        frames.forget(path);
        showResource(path, fitted);
        viewport()->update();
        return;
    }
    // Refused: each frame is replaced by the words, wherever it stands.
    // The words go in before the frame is taken out: a cursor kept just
    // after the frame (an own message's end, where its mark starts) then
    // stays after them.
    frames.forEach(path, [](QTextCursor& frame) {
        QTextCursor before(frame.document());
        before.setPosition(frame.selectionStart());
        before.insertText(refusedPictureText(), refusalFormat());
        frame.removeSelectedText();
    });
    frames.forget(path);
}

void BaseChatBrowser::paintEvent(QPaintEvent* event)
{
    QTextBrowser::paintEvent(event);
    tellPicturesInView();
}

void BaseChatBrowser::tellPicturesInView()
{
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const int scroll = verticalScrollBar()->value();
    const int top = layout->hitTest(QPointF(0, scroll), Qt::FuzzyHit);
    QSet<QString> inView;
    for (QTextBlock block = top >= 0 ? document()->findBlock(top) : document()->begin(); block.isValid();
         block = block.next()) {
        const QRectF box = layout->blockBoundingRect(block).translated(0, -scroll);
        if (box.top() > viewport()->height())
            break;
        if (box.bottom() < 0)
            continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // Emoticons come from the resources; a picture is a file.
            if (format.isImageFormat() && !format.toImageFormat().name().startsWith(QLatin1Char(':')))
                inView.insert(format.toImageFormat().name());
        }
    }
    if (inView == picturesInView)
        return;
    picturesInView = inView;
    PictureLoader::shared()->showNow(this, inView);
}

void BaseChatBrowser::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    // Each picture fitted to the new box, up to the size it was read at.
    const QSize box = viewPictureBox(size());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            if (!isPictureFileName(format.name()))
                continue;
            const QImage held = document()->resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
            if (held.isNull())
                continue;
            const QSize fit = shownPictureSize(held.size(), box);
            if (int(format.width()) != fit.width() || int(format.height()) != fit.height()) {
                format.setWidth(fit.width());
                format.setHeight(fit.height());
                QTextCursor at(document());
                at.setPosition(fragment.position());
                at.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                at.setCharFormat(format);
            }
        }
    }
}

void BaseChatBrowser::appendPicture(const MsgInfo& msg)
{
    settle();
    blockFormat.setLeftMargin(kBodyIndent);
    cursor.mergeBlockFormat(blockFormat);
    insertPicture(cursor, shownPictureFile(msg.voicepath, msg.pictpath));
    cursor.block().setUserData(new TxBlockBaseData(msg.msgid, TxBlockBaseData::KindPlain));
}

void BaseChatBrowser::showMsgFile(const std::string& msgid, const std::string& path, bool picture, MsgFileState state)
{
    for (QTextBlock block = document()->lastBlock(); block.isValid(); block = block.previous()) {
        auto* data = dynamic_cast<TxBlockBaseData*>(block.userData());
        if (!data || data->msgId != msgid)
            continue;
        // The words of an earlier state go first.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().boolProperty(kFileStateText)) {
                QTextCursor words(block);
                words.setPosition(fragment.position());
                words.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                words.removeSelectedText();
                break;
            }
        }
        QTextCursor at(block);
        const MsgFileLook look = msgFileLook(state, picture);
        if (!look.words.isEmpty()) {
            at.movePosition(QTextCursor::EndOfBlock);
            QTextCharFormat text;
            text.setForeground(look.coming ? QColor(0x80, 0x80, 0x80) : QColor(0xd0, 0x40, 0x30));
            text.setFontPointSize(9);
            text.setProperty(kFileStateText, true);
            at.insertText(look.words, text);
            return;
        }
        if (!look.showsFile)
            return;
        // The full picture in place of the thumbnail, where one is shown.
        at.movePosition(QTextCursor::EndOfBlock);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isImageFormat()) {
                at.setPosition(fragment.position());
                at.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                at.removeSelectedText();
                break;
            }
        }
        insertPicture(at, path);
        return;
    }
}

void BaseChatBrowser::insertObject(TxBlockData* object)
{
    settle();
    QTextCharFormat format;
    format.setObjectType(TxBlockData::objectType);
    format.setProperty(1, QVariant::fromValue(object));
    blockFormat.setLeftMargin(kBodyIndent);
    cursor.mergeBlockFormat(blockFormat);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    cursor.block().setUserData(object);
}

void BaseChatBrowser::appendCard(const MsgInfo& msg)
{
    insertObject(new TxBlockCardData(msg.msgid, msg.card));
    if (msg.card.icon_path.empty())
        return;
    // The icon came from outside: read by the picture loader, and given to
    // the card found again by its message, should the view have dropped it.
    const std::string msgId = msg.msgid;
    PictureLoader::shared()->load(
        QString::fromStdString(msg.card.icon_path), kFacePictureBound, TxBlockCardData::kIconSize,
        Qt::IgnoreAspectRatio, this, [this, msgId](const QImage& icon) {
            if (icon.isNull())
                return;
            for (QTextBlock block = document()->lastBlock(); block.isValid(); block = block.previous()) {
                auto* card = dynamic_cast<TxBlockCardData*>(block.userData());
                if (card && card->msgId == msgId)
                    card->setIcon(icon);
            }
            viewport()->update();
        });
}

void BaseChatBrowser::appendFileObject(const std::string& msgId, const std::string& path, std::int64_t size, bool sent,
                                       FtNotice state)
{
    settle();
    auto* object = new TxBlockFileData(msgId, sent);
    object->setPath(path);
    object->fileSize = size;
    object->setState(state);
    insertObject(object);
}

void BaseChatBrowser::appendFile(const MsgInfo& msg, bool sent)
{
    const StoredFile file = storedFile(msg, sent);
    appendFileObject(msg.msgid, file.path, std::int64_t(msg.filesizevalue), sent, file.state);
}

void BaseChatBrowser::appendRecvFileTransfer(const MsgInfo& msg)
{
    settle();
    auto* object = new TxBlockFileData2(msg.msgid, false, this);
    object->serverAddress = msg.filehostport;
    object->transferId = msg.filetransid;
    object->conversationId = msg.roomid;
    object->setPath(msg.filedown ? msg.filestore : msg.filename);
    object->fileSize = std::int64_t(msg.filesizevalue);
    if (msg.filedown == 1)
        object->setTransferState(FtNotice::Finished);
    connect(this, &BaseChatBrowser::fileTransfer, object, &TxBlockFileData2::slotFileTransfer);
    insertObject(object);
}

void BaseChatBrowser::appendSendFileTransfer(const std::string& conversationId, const std::string& msgId,
                                             const std::string& path)
{
    settle();
    auto* object = new TxBlockFileData2(msgId, true, this);
    object->conversationId = conversationId;
    object->setPath(path);
    connect(this, &BaseChatBrowser::fileTransfer, object, &TxBlockFileData2::slotFileTransfer);
    insertObject(object);
}

void BaseChatBrowser::appendVoice(const MsgInfo& msg)
{
    settle();
    auto* object = new TxBlockAudioData(msg.msgid, this);
    connect(this, &BaseChatBrowser::playAudio, object, &TxBlockAudioData::slotPlayAudio);
    insertObject(object);
}

int BaseChatBrowser::insertNotDeliveredMark(QTextCursor& at)
{
    const int start = at.position();
    QTextCharFormat gap;
    gap.setProperty(kNotDeliveredGap, true);
    at.insertText(QStringLiteral("  "), gap);
    at.insertText(QString(QChar::ObjectReplacementCharacter), NotDeliveredMark::format());
    return at.position() - start;
}

void BaseChatBrowser::noteOwnMessage(const std::string& msgid)
{
    if (msgid.empty())
        return;
    OwnMessage& own = ownMessages[msgid];
    own.end = QTextCursor(document());
    own.end.setPosition(cursor.position());
    own.end.setKeepPositionOnInsert(true);
    own.markLength = 0;
    own.order = ownOrder.emplace(msgid, ownOrder.size()).first->second;
}

void BaseChatBrowser::showDelivery(const std::string& msgid, bool delivered)
{
    auto it = ownMessages.find(msgid);
    if (it == ownMessages.end())
        return;
    OwnMessage& own = it->second;
    if (delivered) {
        if (own.markLength > 0) {
            QTextCursor mark(document());
            mark.setPosition(own.end.position());
            mark.setPosition(own.end.position() + own.markLength, QTextCursor::KeepAnchor);
            mark.removeSelectedText();
        }
        // Delivered is final: nothing more can change for it.
        ownMessages.erase(it);
        return;
    }
    if (own.markLength > 0)
        return;
    // A cursor of its own: the kept one's anchor moves with every write at
    // the end, only its position stays.
    QTextCursor mark(document());
    mark.setPosition(own.end.position());
    own.markLength = insertNotDeliveredMark(mark);
}

void BaseChatBrowser::showWaitingDelivered(const std::string& read)
{
    // One this window never wrote is taken as after all it did.
    auto readOne = ownOrder.find(read);
    const uint64_t upTo = readOne == ownOrder.end() ? UINT64_MAX : readOne->second;
    for (auto it = ownMessages.begin(); it != ownMessages.end();) {
        if (it->second.markLength == 0 && it->second.order <= upTo)
            it = ownMessages.erase(it);
        else
            ++it;
    }
}

bool BaseChatBrowser::isMarkedNotDelivered(const std::string& msgid) const
{
    auto it = ownMessages.find(msgid);
    return it != ownMessages.end() && it->second.markLength > 0;
}

void BaseChatBrowser::endMessage()
{
    settle();
    blockFormat.setLeftMargin(0);
    cursor.insertBlock(blockFormat);
    if (batching) {
        endedInBatch = true;
        return;
    }
    showEnd();
}

void BaseChatBrowser::beginBatch()
{
    if (batching)
        return;
    settle();
    batching = true;
    endedInBatch = false;
    cursor.beginEditBlock();
}

void BaseChatBrowser::endBatch()
{
    if (!batching)
        return;
    batching = false;
    cursor.endEditBlock();
    if (!endedInBatch)
        return;
    showEnd();
}

void BaseChatBrowser::showEnd()
{
    QTextCursor end = textCursor();
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void BaseChatBrowser::emitFileTransfer(const FtInfo& info)
{
    emit fileTransfer(info);
}

QMimeData* BaseChatBrowser::createMimeDataFromSelection() const
{
    const QTextCursor selected = textCursor();
    const int start = selected.selectionStart();
    const int end = selected.selectionEnd();
    QTextDocument kept;
    QTextCursor into(&kept);
    auto keep = [&](int from, int to) {
        if (from >= to)
            return;
        QTextCursor run(document());
        run.setPosition(from);
        run.setPosition(to, QTextCursor::KeepAnchor);
        into.insertFragment(run.selection());
    };
    bool marked = false;
    int runStart = start;
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.objectType() != NotDeliveredMark::objectType && !format.hasProperty(kNotDeliveredGap))
                continue;
            const int from = std::max(fragment.position(), runStart);
            const int to = std::min(fragment.position() + fragment.length(), end);
            if (from >= to)
                continue;
            keep(runStart, from);
            runStart = to;
            marked = true;
        }
    }
    if (!marked)
        return QTextBrowser::createMimeDataFromSelection();
    keep(runStart, end);
    const QTextDocumentFragment copied(&kept);
    auto* data = new QMimeData;
    data->setHtml(copied.toHtml("utf-8"));
    data->setText(copied.toPlainText());
    return data;
}

void BaseChatBrowser::mousePressEvent(QMouseEvent* event)
{
    QTextBrowser::mousePressEvent(event);
    tracker.mousePress(event->pos());
}

void BaseChatBrowser::mouseReleaseEvent(QMouseEvent* event)
{
    QTextBrowser::mouseReleaseEvent(event);
    tracker.mouseRelease(event->pos());
}

void BaseChatBrowser::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A picture's block opens it: its file fetched whole, or asked again; a
    // voice clip's asks for its file again.
    const QTextBlock block = cursorForPosition(event->pos()).block();
    auto* data = dynamic_cast<TxBlockBaseData*>(block.userData());
    if (!data || data->kind != TxBlockBaseData::KindPlain)
        return;
    if (dynamic_cast<TxBlockAudioData*>(data)) {
        emit fetchVoice(data->msgId);
        return;
    }
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().charFormat().isImageFormat()) {
            emit viewImage(data->msgId);
            return;
        }
    }
}

void BaseChatBrowser::mouseMoveEvent(QMouseEvent* event)
{
    QTextBrowser::mouseMoveEvent(event);
    tracker.mouseMove(event->pos());
}

void BaseChatBrowser::leaveEvent(QEvent* event)
{
    QTextBrowser::leaveEvent(event);
    tracker.mouseLeave();
}

void BaseChatBrowser::insertHeaderLine(const std::string& senderId, const QString& name, const QString& rest,
                                       const QColor& colour)
{
    charFormat.setForeground(colour);
    cursor.mergeBlockFormat(blockFormat);
    // The name is a fragment of its own, found again by its sender's id
    // rather than by a cursor the document would move at every write.
    QTextCharFormat named = charFormat;
    if (!senderId.empty()) {
        named.setProperty(kSenderName, QString::fromStdString(senderId));
        namedSenders.insert(senderId);
    }
    cursor.insertText(name, named);
    cursor.insertText(rest, charFormat);
    cursor.insertBlock();
}

void BaseChatBrowser::renameSender(const std::string& senderId, const QString& name)
{
    if (name.isEmpty() || !namedSenders.count(senderId))
        return;
    const QString id = QString::fromStdString(senderId);
    struct Written {
        int at;
        int length;
        QTextCharFormat format;
    };
    std::vector<Written> found;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment part = it.fragment();
            if (part.isValid() && part.charFormat().property(kSenderName).toString() == id && part.text() != name)
                found.push_back({part.position(), part.length(), part.charFormat()});
        }
    }
    // Last first: a name replaced leaves the places of those before it as they were.
    for (auto written = found.rbegin(); written != found.rend(); ++written) {
        QTextCursor at(document());
        at.setPosition(written->at);
        at.setPosition(written->at + written->length, QTextCursor::KeepAnchor);
        at.insertText(name, written->format);
    }
}
