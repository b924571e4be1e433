#include "ui/contacts/web/LumoView.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QSslCertificate>
#include <QUrlQuery>
#include <QWebEngineCertificateError>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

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
bool chainsToDeploymentCa(const QWebEngineCertificateError& error, const QString& caFile)
{
    if (caFile.isEmpty() || error.error() != QWebEngineCertificateError::CertificateAuthorityInvalid)
        return false;
    const QList<QSslCertificate> chain = error.certificateChain();
    if (chain.isEmpty())
        return false;
    const QList<QSslCertificate> trusted = QSslCertificate::fromPath(caFile);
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

LumoPage::LumoPage(const OrgSiteHost& hostRef, QObject* parent) : QWebEnginePage(parent), host(hostRef)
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
        refusedHere = isMainFrame;
        return false;
    }
    // The site only: nothing but verified HTTPS (and the page's own about:blank).
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("about")) {
        refusedHere = isMainFrame;
        return false;
    }
    if (isMainFrame)
        refusedHere = false;
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

bool LumoPage::certificateError(const QWebEngineCertificateError& error)
{
    return chainsToDeploymentCa(error, host.caFile());
}

bool LumoPage::takeRefusedHere()
{
    const bool refused = refusedHere;
    refusedHere = false;
    return refused;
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

LumoView::LumoView(const OrgSiteHost& hostRef, QWidget* parent)
    : QWebEngineView(parent), host(hostRef), page(new LumoPage(hostRef, this))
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
    // The engine's own error page is in English and writes the address,
    // sign-in token included, on the screen: a page that cannot open is
    // told by the view instead.
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(page, &LumoPage::templateRequested, this, &LumoView::openTemplate);
    connect(page, &LumoPage::backupRequested, this, &LumoView::openBackup);
    connect(page, &LumoPage::externalLink, this, &LumoView::openExternal);
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &LumoView::showGone);
    connect(page, &QWebEnginePage::loadFinished, this, &LumoView::showLoaded);
}

void LumoView::showGone(QWebEnginePage::RenderProcessTerminationStatus status)
{
    // The page's process is gone: the window says so instead of going blank.
    if (status != QWebEnginePage::NormalTerminationStatus)
        showUnavailable();
}

void LumoView::showLoaded(bool ok)
{
    // A navigation the page refused itself (an action, an address that is
    // not https) leaves the page that was shown.
    if (page->takeRefusedHere() && !ok)
        return;
    if (ok) {
        if (auto* notice = findChild<QLabel*>(QStringLiteral("siteUnavailable")))
            notice->hide();
        return;
    }
    showUnavailable();
}

void LumoView::showUnavailable()
{
    auto* notice = findChild<QLabel*>(QStringLiteral("siteUnavailable"));
    if (!notice) {
        notice = new QLabel(tr("页面无法打开"), this);
        notice->setObjectName(QStringLiteral("siteUnavailable"));
        notice->setAlignment(Qt::AlignCenter);
        notice->setAutoFillBackground(true);
    }
    notice->setGeometry(rect());
    notice->show();
    notice->raise();
}

void LumoView::dragEnterEvent(QDragEnterEvent* event)
{
    event->ignore();
}

void LumoView::openTemplate()
{
    openExternal(QUrl(host.siteUrl() + QStringLiteral("/static/lm.xls")));
}

void LumoView::openBackup(const QString& orgid)
{
    // The backup page signs in with the token: it opens here, never in an
    // outside browser.
    load(host.accessUrl(QStringLiteral("orgid=") + orgid));
}

void LumoView::openExternal(const QUrl& url)
{
    // Only addresses without the passport leave the client.
    if (QUrlQuery(url).hasQueryItem(QStringLiteral("token")))
        return;
    emit openedExternally(url);
    QDesktopServices::openUrl(url);
}

// The library's one entry point, looked up by name by the client.
extern "C" Q_DECL_EXPORT QWidget* lumoCreateOrgSiteView(const OrgSiteHost* host, QWidget* parent, const QUrl* url)
{
    auto* view = new LumoView(*host, parent);
    if (url && !url->isEmpty())
        view->load(*url);
    return view;
}
