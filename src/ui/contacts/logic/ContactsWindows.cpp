/*
 * Holds the installed chat-window interface, unowned and null until one is set.
 */
#include "ui/contacts/logic/ContactsWindows.h"

namespace {
ContactsWindows* installed = nullptr;
}

ContactsWindows* contactsWindows()
{
    return installed;
}

void setContactsWindows(ContactsWindows* windows)
{
    installed = windows;
}
