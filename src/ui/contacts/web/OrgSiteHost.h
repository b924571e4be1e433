#pragma once

#include <QString>
#include <QUrl>

// What the organisation web view asks of the client that opened it. The view
// lives in a library loaded on first use, so it reaches the client's state
// only through this object, never through the client's own globals.
class OrgSiteHost {
public:
    // The site's address ("https://host"), without a trailing slash.
    virtual QString siteUrl() const = 0;
    // The access address that signs the user in: token and uid, and `extra`.
    virtual QUrl accessUrl(const QString& extra) const = 0;
    // The deployment's CA file, empty when none is set.
    virtual QString caFile() const = 0;

protected:
    ~OrgSiteHost() = default;
};

class QWidget;

// The entry point the library exports: a new view in `parent`, loading `url`
// unless it is empty.
// `host` must outlive the view.
using OrgSiteViewFactory = QWidget* (*)(const OrgSiteHost* host, QWidget* parent, const QUrl* url);
inline constexpr char kOrgSiteViewFactoryName[] = "lumoCreateOrgSiteView";
