#pragma once

#include "ui/contacts/widgets/OrgSiteWindow.h"

// "管理组织": the site's administration pages. One at a time (Singleton).
class ManageOrgWindow : public OrgSiteWindow {
    Q_OBJECT
public:
    ManageOrgWindow();
    ~ManageOrgWindow() override;
};
