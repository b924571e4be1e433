/*
 * Makes the row records' pointer types known to Qt at run time, under their spelled-out names.
 */
#include "ui/chat/logic/RoomRecords.h"

void registerRoomRecords()
{
    qRegisterMetaType<ROOMMEMBSTRUCT*>("ROOMMEMBSTRUCT*");
    qRegisterMetaType<GROUPSTRUCT*>("GROUPSTRUCT*");
    qRegisterMetaType<INVITEDITEMSTRUCT*>("INVITEDITEMSTRUCT*");
    qRegisterMetaType<BULLETINITEMSTRUCT*>("BULLETINITEMSTRUCT*");
}
