#include "ui/contacts/widgets/OrgSiteWindow.h"

#include "ui/contacts/widgets/OrgSiteWeb.h"

OrgSiteWindow::OrgSiteWindow(const QString& title, const QString& extra)
{
    loadWnd(QStringLiteral(":/wnd/managegroup.xml"), true);
    setWindowTitle(title);
    setFixedSize(878, 556);
    // The web engine is loaded here, the first time a site window opens.
    web = OrgSiteWeb::createView(this, OrgSiteWeb::accessUrl(extra));
    if (web)
        web->setGeometry(6, 38, 866, 508);
}
