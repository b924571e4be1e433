#include "ui/contacts/widgets/LumoView.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFile>
#include <QSslCertificate>
#include <QUrlQuery>
#include <QWebEngineCertificateError>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "foundation/CSHttpClient.h"
#include "ui/contacts/logic/ContactsEngine.h"

namespace {

// Clicks on the two special elements become "lumo-action:" navigations.
const char* const kClickScript = R"JS(
document.addEventListener('click', function (e) {
  var el = e.target;
  if (!el || !el.getAttribute) return;
  if (el.getAttribute('value') === 'excel模板下载')
    window.location.href = 'lumo-action:template';
  if (el.id === 'backup')
    window.location.href = 'lumo-action:backup?orgid=' + encodeURIComponent(el.getAttribute('name') || '');
}, true);
)JS";

// True when the error's chain ends at a certificate of the deployment's CA
// file; the system's store is Chromium's own.
bool chainsToDeploymentCa(const QWebEngineCertificateError& error)
{
    const std::string caFile = CSHttpClient::GetCaFile();
    if (caFile.empty() || error.error() != QWebEngineCertificateError::CertificateAuthorityInvalid)
        return false;
    const QList<QSslCertificate> chain = error.certificateChain();
    if (chain.isEmpty())
        return false;
    const QList<QSslCertificate> trusted = QSslCertificate::fromPath(QString::fromStdString(caFile));
    const QSslCertificate& top = chain.last();
    for (const QSslCertificate& ca : trusted) {
        if (ca == top)
            return true;
        // The server may leave its root out: the top certificate is then
        // issued by the CA and must verify against it.
        if (top.issuerInfo(QSslCertificate::CommonName) == ca.subjectInfo(QSslCertificate::CommonName)) {
            QList<QSslCertificate> full = chain;
            full.append(ca);
            if (QSslCertificate::verify(full, error.url().host()).isEmpty())
                return true;
        }
    }
    return false;
}

}  // namespace

LumoPage::LumoPage(QObject* parent) : QWebEnginePage(parent)
{
    QWebEngineScript click;
    click.setName(QStringLiteral("lumoClicks"));
    click.setSourceCode(QString::fromUtf8(kClickScript));
    click.setInjectionPoint(QWebEngineScript::DocumentReady);
    click.setWorldId(QWebEngineScript::MainWorld);
    click.setRunsOnSubFrames(true);
    scripts().insert(click);
}

bool LumoPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (url.scheme() == QLatin1String("lumo-action")) {
        if (url.path() == QLatin1String("template"))
            emit templateRequested();
        else if (url.path() == QLatin1String("backup"))
            emit backupRequested(QUrlQuery(url).queryItemValue(QStringLiteral("orgid"), QUrl::FullyDecoded));
        return false;
    }
    // The site only: nothing but verified HTTPS (and the page's own about:blank).
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("about"))
        return false;
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

bool LumoPage::certificateError(const QWebEngineCertificateError& error)
{
    return chainsToDeploymentCa(error);
}

QWebEnginePage* LumoPage::createWindow(WebWindowType)
{
    // A page that only reports where it was sent: that address goes to the
    // desktop's browser, and the page is dropped.
    auto* probe = new QWebEnginePage(this);
    connect(probe, &QWebEnginePage::urlChanged, this, [this, probe](const QUrl& url) {
        if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
            emit externalLink(url);
        probe->deleteLater();
    });
    return probe;
}

LumoView::LumoView(QWidget* parent) : QWebEngineView(parent), page(new LumoPage(this))
{
    setPage(page);
    QWebEngineSettings* s = page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    s->setAttribute(QWebEngineSettings::LinksIncludedInFocusChain, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, true);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(page, &LumoPage::templateRequested, this, &LumoView::openTemplate);
    connect(page, &LumoPage::backupRequested, this, &LumoView::openBackup);
    connect(page, &LumoPage::externalLink, this, &LumoView::openExternal);
}

QString LumoView::siteUrl()
{
    return QString::fromStdString(contactsEngine()->GetOrgSiteUrl());
}

QUrl LumoView::accessUrl(const QString& extra)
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
        query.addQueryItem(pair.left(eq), eq < 0 ? QString() : encoded(pair.mid(eq + 1)));
    }
    url.setQuery(query);
    return url;
}

void LumoView::dragEnterEvent(QDragEnterEvent* event)
{
    event->ignore();
}

void LumoView::openTemplate()
{
    openExternal(QUrl(siteUrl() + QStringLiteral("/static/lm.xls")));
}

void LumoView::openBackup(const QString& orgid)
{
    // The backup page signs in with the token: it opens here, never in an
    // outside browser.
    load(accessUrl(QStringLiteral("orgid=") + orgid));
}

void LumoView::openExternal(const QUrl& url)
{
    // Only addresses without the passport leave the client.
    if (QUrlQuery(url).hasQueryItem(QStringLiteral("token")))
        return;
    emit openedExternally(url);
    QDesktopServices::openUrl(url);
}
