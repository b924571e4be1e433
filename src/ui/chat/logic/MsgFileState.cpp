#include "ui/chat/logic/MsgFileState.h"

#include "engine/CMsgEvents.h"

QString msgFileStateText(int state, bool picture)
{
    switch (state) {
    case CMsgMsgFile::kWaiting:
        return QStringLiteral(" 正在接收");
    case CMsgMsgFile::kMissing:
        return picture ? QStringLiteral(" 接收失败，双击重新接收") : QStringLiteral(" 接收失败，点击播放重新接收");
    case CMsgMsgFile::kTooLarge:
        return QStringLiteral(" 文件过大，未能接收");
    case CMsgMsgFile::kNotFetched:
        return picture ? QStringLiteral(" 未自动接收，双击接收") : QStringLiteral(" 未自动接收，点击播放接收");
    default:
        return QString();
    }
}
