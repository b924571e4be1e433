#pragma once

#include <QWebEnginePage>
#include <QWebEngineView>

#include <string>

#include "ui/contacts/web/OrgSiteHost.h"

// The page behind LumoView: HTTPS only, verified against the system's and
// the deployment's CA; the site's two special links leave the page as
// actions instead of navigations.
class LumoPage : public QWebEnginePage {
    Q_OBJECT
public:
    LumoPage(const OrgSiteHost& host, QObject* parent = nullptr);

    // Whether the last main-frame navigation was refused by the page itself;
    // asking forgets it.
    bool takeRefusedHere();

signals:
    // "excel模板下载" was clicked.
    void templateRequested();
    // A "backup" element with its "name" attribute was clicked.
    void backupRequested(const QString& orgid);
    // A link that asked for a new window.
    void externalLink(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    bool certificateError(const QWebEngineCertificateError& error) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    const OrgSiteHost& host;
    bool refusedHere = false;
};

// The organisation web site's view. The member-list template opens in the
// user's browser; a "backup" element's page and everything else stay in the
// view, so the passport token never leaves the client. Nothing can be
// dropped onto it. It lives in a library of its own, loaded the first time
// a site window opens (the web engine is large), and reaches the client
// through `host` only.
class LumoView : public QWebEngineView {
    Q_OBJECT
public:
    explicit LumoView(const OrgSiteHost& host, QWidget* parent = nullptr);

    LumoPage* lumoPage() const { return page; }

signals:
    // An address handed to the desktop's browser.
    void openedExternally(const QUrl& url);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;

private slots:
    void openTemplate();
    void openBackup(const QString& orgid);
    void openExternal(const QUrl& url);
    void showGone(QWebEnginePage::RenderProcessTerminationStatus status);
    void showLoaded(bool ok);

private:
    // "页面无法打开" over the page.
    void showUnavailable();

    const OrgSiteHost& host;
    LumoPage* page;
};
