/*
 * Maps each file state to one fixed look and keeps nothing between calls. `picture` matters only
 * for kThere, because a voice clip has no thumbnail for the file to replace.
 */
#include "ui/chat/logic/MsgFileState.h"

MsgFileLook msgFileLook(MsgFileState state, bool picture)
{
    switch (state) {
    case MsgFileState::kThere:
        return {QString(), false, picture};
    case MsgFileState::kWaiting:
        return {QStringLiteral(" 正在接收"), true, false};
    case MsgFileState::kFailed:
        return {QStringLiteral(" 接收失败，双击重新接收"), false, false};
    case MsgFileState::kTooLarge:
        return {QStringLiteral(" 文件过大，未能接收"), false, false};
    case MsgFileState::kNotFetched:
        return {QStringLiteral(" 未自动接收，双击接收"), false, false};
    }
    // A number no version stored: nothing to say.
    return {};
}
