/*
 * Registers the row records' pointer types by name, so that queued signals and lookups by name can
 * use them.
 */
#include "ui/contacts/logic/ContactRecords.h"

void registerContactRecords()
{
    qRegisterMetaType<SESSIONSTRUCT*>("SESSIONSTRUCT*");
    qRegisterMetaType<FRIENDITEMSTRUCT*>("FRIENDITEMSTRUCT*");
    qRegisterMetaType<ORGITEMSTRUCT*>("ORGITEMSTRUCT*");
    qRegisterMetaType<BULLETINMEMBERSTRUCT*>("BULLETINMEMBERSTRUCT*");
}
