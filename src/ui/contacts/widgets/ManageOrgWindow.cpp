/*
 * Gives the shared site window its title, and releases the singleton when this window is
 * destroyed.
 */
#include "ui/contacts/widgets/ManageOrgWindow.h"

#include "ui/shell/logic/Singleton.h"

ManageOrgWindow::ManageOrgWindow() : OrgSiteWindow(tr("管理组织"), QString())
{}

ManageOrgWindow::~ManageOrgWindow()
{
    if (Singleton<ManageOrgWindow>::getInstance(false) == this)
        Singleton<ManageOrgWindow>::releaseInstance();
}
