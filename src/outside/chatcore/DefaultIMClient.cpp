/*
 * Creates the XMPP client behind the IMClient interface; the caller owns it.
 */
#include "chatcore/IMClient.h"
#include "chatcore/XmppIMClient.h"

namespace chatcore {

IMClient* createDefaultIMClient()
{
    return new XmppIMClient();
}

}  // namespace chatcore
