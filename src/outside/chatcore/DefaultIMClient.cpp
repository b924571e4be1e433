#include "chatcore/IMClient.h"

namespace chatcore {

// No connection is built in yet.
IMClient* createDefaultIMClient() { return nullptr; }

}  // namespace chatcore
