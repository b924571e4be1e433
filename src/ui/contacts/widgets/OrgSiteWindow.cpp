#include "ui/contacts/widgets/OrgSiteWindow.h"

#include "ui/contacts/widgets/LumoView.h"

OrgSiteWindow::OrgSiteWindow(const QString& title, const QString& extra)
{
    loadWnd(QStringLiteral(":/wnd/managegroup.xml"), true);
    setWindowTitle(title);
    setFixedSize(878, 556);
    web = new LumoView(this);
    web->setGeometry(6, 38, 866, 508);
    web->load(LumoView::accessUrl(extra));
}
