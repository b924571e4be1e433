/*
 * Gives the shared site window its title and query, and releases the singleton when destroyed.
 */
#include "ui/contacts/widgets/CreateOrgWindow.h"

#include "ui/shell/logic/Singleton.h"

CreateOrgWindow::CreateOrgWindow() : OrgSiteWindow(tr("创建组织"), QStringLiteral("act=cjzz"))
{}

CreateOrgWindow::~CreateOrgWindow()
{
    if (Singleton<CreateOrgWindow>::getInstance(false) == this)
        Singleton<CreateOrgWindow>::releaseInstance();
}
