/*
 * Moves the cursor to the end of the text and has a header line inserted there, green for the
 * current user's own records and blue for others; without a current user each header is blue.
 */
#include "ui/chat/widgets/MsgRecordBrowser.h"

#include "ui/chat/logic/ChatText.h"
#include "ui/shell/logic/CurrentUser.h"

void MsgRecordBrowser::appendHeader(const std::string& senderId, const std::string& senderName,
                                    const std::string& timeText)
{
    const bool own = currentUser && senderId == currentUser->userInfo().uid;
    blockFormat.setLeftMargin(0);
    cursor.movePosition(QTextCursor::End);
    insertHeaderLine(senderId, QString::fromStdString(senderName),
                     QString::fromStdString("  " + headerTimePart(timeText, false)),
                     own ? QColor(0x00, 0x80, 0x40) : QColor(0x00, 0x00, 0xff));
}

void MsgRecordBrowser::paintEvent(QPaintEvent* event)
{
    BaseChatBrowser::paintEvent(event);
}
