#pragma once

#include <QString>

#include <string>

#include "records/CmsMemberInfoEx.h"
#include "records/MsgInfo.h"
#include "records/RoomUserOf.h"

class QFontMetrics;

// The small rules the contacts views share, kept apart from the widgets.

// The session row's preview of its last message: its summary
// (records/MsgKinds.h), else the text itself.
QString sessionPreviewText(const MsgInfo& msg);

// A member's mobile as a card shows it: with the member's number hidden
// (open_mobile 0), characters 3 to 6 become asterisks.
QString maskedMobile(const std::string& mobile, int openMobile);

// The number after a name in a search result: "(" + mobile + ")", nothing
// for a person whose number is not known.
QString searchRowNumber(const std::string& mobile);

// The add-friend window's mobile number rule.
bool isAddFriendMobile(const QString& text);

// What the request window tells when the engine did not send a request by
// mobile number (`result` not 0): the engine's own text ("姓名为空",
// "手机号未注册"...), or the network's when it gave none (offline, server
// out of reach). Empty when the request went.
QString addFriendRefusalTip(int result, const std::string& answer);

// `text` cut to fit `width` in `metrics`: characters are dropped from the
// end until it fits, then the last three become "..."; unchanged when it
// fits already.
QString shortenToWidth(const QString& text, const QFontMetrics& metrics, int width);

// Which own-profile field is refused, checked in this order: 1 the name
// (blank), 2 the telephone, 3 the e-mail; 0 when all pass. Empty telephone
// and e-mail are accepted.
int profileInputError(const QString& name, const QString& tel, const QString& email);
// The tip shown for a refused field.
QString profileInputTip(int field);
