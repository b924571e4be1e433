#pragma once

#include <QString>

// The words a received picture's or voice clip's bubble shows for the state
// of its file (CMsgMsgFile's states, as the store keeps them): empty while
// it is there or for a file of no state. A picture is opened by a
// double-click, a clip by playing it; both fetch the file again.
QString msgFileStateText(int state, bool picture);
