#include "ui/chat/logic/RoomRecords.h"

void registerRoomRecords()
{
    qRegisterMetaType<ROOMMEMBSTRUCT*>("ROOMMEMBSTRUCT*");
    qRegisterMetaType<INVITEDITEMSTRUCT*>("INVITEDITEMSTRUCT*");
    qRegisterMetaType<BULLETINITEMSTRUCT*>("BULLETINITEMSTRUCT*");
}
