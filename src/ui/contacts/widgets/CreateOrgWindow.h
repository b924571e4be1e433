#pragma once

#include "ui/contacts/widgets/OrgSiteWindow.h"

// "创建组织": the site's organisation creation page. One at a time (Singleton).
class CreateOrgWindow : public OrgSiteWindow {
    Q_OBJECT
public:
    CreateOrgWindow();
    ~CreateOrgWindow() override;
};
