#pragma once

#include <QSet>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QString>
#include <QTextCursor>

#include <cstdint>
#include <functional>
#include <string>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "chat/FtInfo.h"
#include "records/MsgInfo.h"
#include "store/MsgFileRow.h"
#include "ui/chat/logic/PictureFrames.h"
#include "ui/chat/widgets/NotDeliveredMark.h"
#include "ui/chat/widgets/TextEditTracker.h"
#include "ui/chat/widgets/TxObjectHandler.h"
#include "ui/chat/widgets/TxUserObject.h"

class TxBlockData;

// The read-only rich-text pane of a conversation: one message body per text
// block, with the machinery for embedded objects (cards, files, voice).
class BaseChatBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit BaseChatBrowser(QWidget* parent = nullptr);
    ~BaseChatBrowser() override;

    // The window's own echo, inserted as it is (the window escaped it).
    void appendHtml(const QString& html);
    void appendText(const MsgInfo& msg);
    void appendPicture(const MsgInfo& msg);
    void appendCard(const MsgInfo& msg);
    void appendFileObject(const std::string& msgId, const std::string& path, std::int64_t size, bool sent,
                          FtNotice state = FtNotice::Finished);
    void appendFile(const MsgInfo& msg, bool sent);
    void appendRecvFileTransfer(const MsgInfo& msg);
    void appendSendFileTransfer(const std::string& conversationId, const std::string& msgId, const std::string& path);
    void appendVoice(const MsgInfo& msg);
    // A received message's file in a new state (told or read from the
    // store): a picture's full picture takes its thumbnail's place once
    // there; waiting, failed, over its cap or not fetched, its words
    // (msgFileLook) follow the bubble, in place of earlier ones.
    void showMsgFile(const std::string& msgid, const std::string& path, bool picture, MsgFileState state);
    // An own message just written (before its endMessage), whose delivery a
    // later failure or receipt may still change.
    void noteOwnMessage(const std::string& msgid);
    // Marks the noted message as not delivered, or takes the mark away
    // again once its receipt came; a message never noted is left alone.
    void showDelivery(const std::string& msgid, bool delivered);
    bool isMarkedNotDelivered(const std::string& msgid) const;
    // The peer has read the conversation up to `read`: every noted message
    // still waiting, written up to it, is delivered (every one when `read`
    // was not noted here); one written after it may still be on its way (a
    // picture in its upload step) and waits on. One marked not delivered
    // keeps its mark, as the store keeps it failed: a read says nothing of a
    // message that failed.
    void showWaitingDelivered(const std::string& read);
    // The view emptied: no message is noted any more.
    void forgetOwnMessages()
    {
        ownMessages.clear();
        ownOrder.clear();
    }
    // Every header line of the sender shows `name`.
    void renameSender(const std::string& senderId, const QString& name);
    // Ends the message: a new block, the view scrolled to the end.
    void endMessage();
    // Messages written between the two are laid out once, at the end, and the
    // view's cursor moves and the view scrolls once for all of them: a burst
    // of arrivals costs one layout and one scroll, not one per message.
    void beginBatch();
    void endBatch();
    // Called before any write to the view outside a batch, so that what the
    // owner still holds back (arrivals shown a turn later) is written first
    // and nothing overtakes it.
    void setBeforeWrite(std::function<void()> hook) { beforeWrite = std::move(hook); }
    void emitFileTransfer(const FtInfo& info);

    TextEditTracker& objectTracker() { return tracker; }

signals:
    void fileTransfer(const FtInfo& info);
    void playAudio();
    // A picture's block double-clicked.
    void viewImage(std::string msgId);
    // A voice clip's block double-clicked.
    void fetchVoice(std::string msgId);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // What is copied leaves out the "未送达" marks: what was written, as it
    // was written, can be pasted and sent again.
    QMimeData* createMimeDataFromSelection() const override;
    // Drawn, then the picture loader is told the pictures in sight, which
    // it decodes first.
    void paintEvent(QPaintEvent* event) override;

    void insertObject(TxBlockData* object);
    // The picture at `file`, fitted to the view, at `at`: a frame at once,
    // sized as the picture's header announces once a worker has read it, and
    // the picture when the picture loader has; the words that it cannot be
    // shown when it is refused.
    void insertPicture(QTextCursor& at, const std::string& file);
    // Asks the picture loader for the header and the picture of `path`, drawn
    // in the view by every image of that name.
    void askPicture(const QString& path);
    // What the document draws for the images named `path`.
    void showResource(const QString& path, const QImage& image);
    // Every picture named `path` in the view becomes `picture` (fitted to
    // `box`), or those words when it is null.
    void fillPicture(const QString& path, const QSize& box, const QImage& picture);
    // The picture files named by images between `start` and `end` (an
    // echoed input) read for the view.
    void readPictureFiles(int start, int end);
    // Writes the "未送达" mark at `at` (NotDeliveredMark); its length in the
    // document.
    static int insertNotDeliveredMark(QTextCursor& at);
    // Marks the words of a received file's state (showMsgFile).
    static constexpr int kFileStateText = QTextFormat::UserProperty + 2;
    // Marks a header's sender name with the sender's id (renameSender).
    static constexpr int kSenderName = QTextFormat::UserProperty + 3;
    // Marks the gap written before a "未送达" mark, part of the mark.
    static constexpr int kNotDeliveredGap = QTextFormat::UserProperty + 4;
    // A header line at the end: the sender's name then `rest`, in `colour`.
    void insertHeaderLine(const std::string& senderId, const QString& name, const QString& rest, const QColor& colour);
    // Every writer calls this first (see setBeforeWrite).
    void settle()
    {
        if (beforeWrite && !batching)
            beforeWrite();
    }

    QTextCursor cursor;
    QTextCharFormat charFormat;
    QTextBlockFormat blockFormat;
    TextEditTracker tracker;
    TxObjectHandler handler;
    TxUserObject objectInterface;
    NotDeliveredMark notDeliveredMark;

private:
    void initView();
    void tellPicturesInView();
    // The view's cursor at the end and the view scrolled to it.
    void showEnd();

    struct OwnMessage {
        QTextCursor end;  // its position stays before the mark, which goes in after it
        int markLength = 0;
        uint64_t order = 0;  // its place in ownOrder
    };

    std::unordered_map<std::string, OwnMessage> ownMessages;
    // Every own message noted, in the order written: a read names one whose
    // receipt may have come first, and only those before it are read.
    std::unordered_map<std::string, uint64_t> ownOrder;
    // The pictures read since last asked for, whose header comes too late.
    std::set<QString> filled;
    // The picture files in sight the loader was last told of.
    QSet<QString> picturesInView;
    // The images of each picture file in the document.
    PictureFrames frames{*document()};
    // Every sender a header was written for: a name told for anybody else
    // costs no walk through the document.
    std::unordered_set<std::string> namedSenders;
    std::function<void()> beforeWrite;
    bool batching = false;
    bool endedInBatch = false;
    // Whether the view shows its newest line, which it keeps showing.
    bool showingEnd = true;
};
