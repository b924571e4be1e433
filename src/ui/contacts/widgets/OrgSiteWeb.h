#pragma once

#include <QString>
#include <QUrl>

#include "ui/contacts/web/OrgSiteHost.h"

class QWidget;

// The client's side of the organisation web pages. The web view and the web
// engine under it (over a hundred shared libraries) sit in the library
// "lumo_orgsite_web" beside the program, loaded the first time a site window
// opens: the sign-in and the main panel start without them.
class OrgSiteWeb {
public:
    // The site's address ("https://host"), without a trailing slash.
    static QString siteUrl();
    // False, with the reason logged, for no address or one that is not
    // https: the pages carry the sign-in token, and the view loads nothing
    // else.
    static bool siteUsable();
    // The access address that signs the user in: token and uid, and `extra`
    // ("key=value&..."), the values fully percent-encoded.
    static QUrl accessUrl(const QString& extra);
    // What the view asks the client for; lives as long as the program.
    static const OrgSiteHost& host();
    // A new web view in `parent` loading `url`; null when the library cannot
    // be loaded (the reason is logged).
    static QWidget* createView(QWidget* parent, const QUrl& url);
};
