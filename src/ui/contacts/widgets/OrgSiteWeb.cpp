/*
 * Checks the configured site address, builds the sign-in URL and creates the web view through a
 * factory function found in a library at run time. Callers ask siteUsable first, since accessUrl
 * builds its address without checking the site.
 */
#include "ui/contacts/widgets/OrgSiteWeb.h"

#include <QUrlQuery>

#include "foundation/CSHttpClient.h"
#include "foundation/CSLogger.h"
#include "foundation/ProgramLibraries.h"
#include "ui/contacts/logic/ContactsEngine.h"

namespace {

// Hands the web library its answers through a virtual interface, so the library can call back into
// the client.
class ClientSiteHost : public OrgSiteHost {
public:
    QString siteUrl() const override { return OrgSiteWeb::siteUrl(); }
    QUrl accessUrl(const QString& extra) const override { return OrgSiteWeb::accessUrl(extra); }
    QString caFile() const override { return QString::fromStdString(CSHttpClient::GetCaFile()); }
};

// The static is set once, so a failed load is remembered too: later calls return the same null
// without trying again.
OrgSiteViewFactory loadFactory()
{
    // The web engine's libraries load with it, the first time a site window
    // opens.
    static const auto factory = reinterpret_cast<OrgSiteViewFactory>(
        resolveProgramLibrary(QStringLiteral("lumo_orgsite_web"), kOrgSiteViewFactoryName, "organisation web pages"));
    return factory;
}

}  // namespace

QString OrgSiteWeb::siteUrl()
{
    return QString::fromStdString(contactsEngine()->GetOrgSiteUrl());
}

bool OrgSiteWeb::siteUsable()
{
    const QString site = siteUrl();
    if (site.isEmpty()) {
        if (logger)
            logger->Write("组织网站", "org_site_url is not set: the site windows cannot open", 2);
        return false;
    }
    const QUrl url(site);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        if (logger)
            logger->Write("组织网站", "org_site_url " + site.toStdString() + " is not an https address: not opened", 2);
        return false;
    }
    return true;
}

QUrl OrgSiteWeb::accessUrl(const QString& extra)
{
    LoginPassport passport;
    contactsEngine()->GetLoginPassport(passport);
    QUrl url(siteUrl() + QStringLiteral("/ent/index/access"));
    // Values fully percent-encoded: a '+' in the token must not reach the
    // site as a space.
    auto encoded = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), encoded(QString::fromStdString(passport.token)));
    query.addQueryItem(QStringLiteral("uid"), encoded(QString::fromStdString(passport.uid)));
    for (const QString& pair : extra.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf(QLatin1Char('='));
        // Only the first '=' splits: "a=b=c" gives key "a" and value "b%3Dc". Without one, eq is
        // -1 and left(-1) returns the whole text, so "flag" becomes a key with an empty value.
        query.addQueryItem(pair.left(eq), eq < 0 ? QString() : encoded(pair.mid(eq + 1)));
    }
    url.setQuery(query);
    return url;
}

const OrgSiteHost& OrgSiteWeb::host()
{
    static const ClientSiteHost instance;
    return instance;
}

QWidget* OrgSiteWeb::createView(QWidget* parent, const QUrl& url)
{
    // Either no library or a factory that returns null gives the caller null.
    const OrgSiteViewFactory factory = loadFactory();
    return factory ? factory(&host(), parent, &url) : nullptr;
}
