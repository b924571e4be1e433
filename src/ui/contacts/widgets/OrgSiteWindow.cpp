#include "ui/contacts/widgets/OrgSiteWindow.h"

#include <QLabel>

#include "ui/contacts/widgets/OrgSiteWeb.h"

OrgSiteWindow::OrgSiteWindow(const QString& title, const QString& extra)
{
    loadWnd(QStringLiteral(":/wnd/managegroup.xml"), true);
    setWindowTitle(title);
    setFixedSize(878, 556);
    // The web engine is loaded here, the first time a site window opens; a
    // deployment without a usable site has nothing to load.
    if (OrgSiteWeb::siteUsable())
        web = OrgSiteWeb::createView(this, OrgSiteWeb::accessUrl(extra));
    if (web) {
        web->setGeometry(6, 38, 866, 508);
        return;
    }
    // Without a site or the web engine the window says so instead of staying
    // blank.
    auto* notice = new QLabel(tr("页面无法打开"), this);
    notice->setObjectName(QStringLiteral("siteUnavailable"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setGeometry(6, 38, 866, 508);
}
