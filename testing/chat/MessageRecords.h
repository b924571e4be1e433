#pragma once

#include "chat/EmotionMsgInfo.h"
#include "chat/FileMsgInfo.h"
#include "chat/FriendCardInfo.h"
#include "chat/OrgCardInfo.h"
#include "chat/PictMsgInfo.h"
#include "chat/TextMsgInfo.h"
#include "chat/VoiceMsgInfo.h"

// The sender records the message fixtures (testing/chat/fixtures/out_*.xml)
// are written from, for chat kind 0 (one-to-one), 1 (room) or 2 (bulletin).
namespace lumo::testing::records {

TextMsgInfo textRecord(int chatKind);
EmotionMsgInfo emotionRecord(int chatKind);
PictMsgInfo pictRecord(int chatKind);
VoiceMsgInfo voiceRecord(int chatKind);
FriendCardInfo friendCardRecord(int chatKind);
OrgCardInfo orgCardRecord(int chatKind);
FileMsgInfo fileRecord(int chatKind);

}  // namespace lumo::testing::records
