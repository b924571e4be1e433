#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>

#include <cstdlib>
#include <memory>

#include "../ContactsTestApp.h"
#include "../ContactsTestWorld.h"
#include "foundation/CSHttpClient.h"
#include "support/TestCa.h"
#include "support/TestHttpServer.h"
#include "ui/contacts/widgets/CreateOrgWindow.h"
#include "ui/contacts/widgets/ManageOrgWindow.h"
#include "ui/contacts/widgets/OrgSiteWeb.h"

using namespace contactstest;

namespace {

// The web view comes through the client's loader (this program links the
// library, so the loader finds it loaded); its signals and properties are
// reached by name, as the client itself sees only a widget.
QObject* pageOf(QWidget* view)
{
    for (QObject* child : view->children()) {
        if (qstrcmp(child->metaObject()->className(), "LumoPage") == 0)
            return child;
    }
    return nullptr;
}

// The web engine shares its GL contexts and, running as root here, has no
// sandbox; both must be set before the application exists.
const bool webReady = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(contactsEnvironment());

// The site's double serves the access page over HTTPS with a test CA.
class SiteContacts : public RecordingContacts {
public:
    SiteContacts(CSLMWork* engine, std::string site) : RecordingContacts(engine), site(std::move(site)) {}
    std::string GetOrgSiteUrl() override { return site; }
    void GetLoginPassport(LoginPassport& out) override
    {
        out.uid = "1001";
        out.token = "tok+1001/x";
    }
    std::string site;
};

class OrgSiteWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(webReady);
        ASSERT_TRUE(demo.opened);
        https.server().Get("/ent/index/access", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><head><title>组织管理</title></head><body>"
                "<input type='button' value='excel模板下载'>"
                "<a id='backup' name='7' href='#'>备份</a></body></html>",
                "text/html; charset=utf-8");
        });
        https.start();
        contacts.site = https.baseUrl();
        CSHttpClient::SetCaFile(ca.caFile());
    }

    void TearDown() override { CSHttpClient::SetCaFile(""); }

    lumo::testing::TestCa ca;
    lumo::testing::TestHttpServer https{ca};
    DemoEngine demo;
    SiteContacts contacts{&demo.engine, std::string()};
};

TEST_F(OrgSiteWindowTest, TheSiteWindowsViewComesFromTheWebLibrary)
{
    auto* window = new ManageOrgWindow;
    ASSERT_NE(window->view(), nullptr);
    EXPECT_STREQ(window->view()->metaObject()->className(), "LumoView");
    EXPECT_EQ(window->view()->parent(), window);
    delete window;
}

TEST_F(OrgSiteWindowTest, TheAccessPageLoadsOverVerifiedHttpsWithTheTokenOnlyInTheRequest)
{
    auto* window = new ManageOrgWindow;
    ASSERT_NE(window->view(), nullptr);
    QSignalSpy loaded(window->view(), SIGNAL(loadFinished(bool)));
    ASSERT_TRUE(loaded.wait(90000) || loaded.count() > 0);
    EXPECT_TRUE(loaded.first().at(0).toBool());
    EXPECT_EQ(window->view()->property("title").toString(), QStringLiteral("组织管理"));
    const std::vector<lumo::testing::RecordedRequest> requests = https.requests();
    ASSERT_FALSE(requests.empty());
    const lumo::testing::RecordedRequest& request = requests.front();
    EXPECT_EQ(request.path, "/ent/index/access");
    EXPECT_EQ(request.params.find("token")->second, "tok+1001/x");
    EXPECT_EQ(request.params.find("uid")->second, "1001");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("管理组织"));
    EXPECT_EQ(window->size(), QSize(878, 556));
    delete window;
}

TEST_F(OrgSiteWindowTest, AnUnknownCertificateAuthorityIsRefused)
{
    CSHttpClient::SetCaFile("");
    // The load starts from the event loop, after the spy is in place.
    std::unique_ptr<QWidget> view(OrgSiteWeb::createView(nullptr, OrgSiteWeb::accessUrl(QString())));
    ASSERT_TRUE(view);
    QSignalSpy loaded(view.get(), SIGNAL(loadFinished(bool)));
    ASSERT_TRUE(loaded.wait(90000) || loaded.count() > 0);
    EXPECT_FALSE(loaded.first().at(0).toBool());
    EXPECT_TRUE(https.requests().empty()) << "no request passes an unverified handshake";
}

// The text the page holds, as the engine gives it.
QString pageText(QWidget* view)
{
    auto* page = qobject_cast<QWebEnginePage*>(pageOf(view));
    if (!page)
        return QStringLiteral("no page");
    QString text;
    bool got = false;
    page->toPlainText([&](const QString& t) {
        text = t;
        got = true;
    });
    if (!QTest::qWaitFor([&] { return got; }, 30000))
        return QStringLiteral("no answer");
    return text;
}

// A site that cannot be reached or whose certificate the client does not
// accept says "页面无法打开" over the page; neither the engine's own error
// page nor the address with the sign-in token is shown.
TEST_F(OrgSiteWindowTest, APageThatCannotOpenSaysSoWithoutTheAddress)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const std::string nobodyListens = "https://127.0.0.1:" + std::to_string(closed.serverPort());
    closed.close();
    const struct {
        const char* label;
        std::string site;
        std::string caFile;
    } cases[] = {
        {"untrusted", https.baseUrl(), ""},
        {"nobody_listens", nobodyListens, ca.caFile()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        contacts.site = c.site;
        CSHttpClient::SetCaFile(c.caFile);
        std::unique_ptr<OrgSiteWindow> window(new ManageOrgWindow);
        ASSERT_NE(window->view(), nullptr);
        QSignalSpy loaded(window->view(), SIGNAL(loadFinished(bool)));
        ASSERT_TRUE(loaded.wait(90000) || loaded.count() > 0);
        EXPECT_FALSE(loaded.first().at(0).toBool());
        auto* notice = window->view()->findChild<QWidget*>("siteUnavailable");
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->property("text").toString(), QStringLiteral("页面无法打开"));
        EXPECT_FALSE(notice->isHidden());
        EXPECT_EQ(notice->geometry(), window->view()->rect());
        const QString shown = pageText(window->view());
        EXPECT_FALSE(shown.contains(QStringLiteral("tok"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("ERR_"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("127.0.0.1"))) << shown.toStdString();
        EXPECT_EQ(window->windowTitle(), QStringLiteral("管理组织"));
    }
    EXPECT_TRUE(https.requests().empty()) << "no request passes an unverified handshake";
}

// A page whose process is gone is told in the window, not left blank; a
// normal end of that process shows nothing.
TEST_F(OrgSiteWindowTest, AGonePageIsToldInTheWindow)
{
    std::unique_ptr<QWidget> view(OrgSiteWeb::createView(nullptr, QUrl()));
    ASSERT_TRUE(view);
    QObject* page = pageOf(view.get());
    ASSERT_NE(page, nullptr);
    auto end = [&](int status) {
        return QMetaObject::invokeMethod(page, "renderProcessTerminated", Qt::DirectConnection,
                                         QGenericArgument("RenderProcessTerminationStatus", &status), Q_ARG(int, 9));
    };
    ASSERT_TRUE(end(0));  // normal
    EXPECT_EQ(view->findChild<QWidget*>("siteUnavailable"), nullptr);
    ASSERT_TRUE(end(2));  // crashed
    auto* notice = view->findChild<QWidget*>("siteUnavailable");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->property("text").toString(), QStringLiteral("页面无法打开"));
    EXPECT_FALSE(notice->isHidden());
}

// A deployment without a site says so in the window instead of a blank page.
TEST_F(OrgSiteWindowTest, WithoutASiteTheWindowSaysThePageCannotOpen)
{
    contacts.site.clear();
    auto* window = new ManageOrgWindow;
    EXPECT_EQ(window->view(), nullptr);
    auto* notice = window->findChild<QWidget*>("siteUnavailable");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->property("text").toString(), QStringLiteral("页面无法打开"));
    EXPECT_EQ(notice->geometry(), QRect(6, 38, 866, 508));
    window->show();
    contactstest::saveGrab(window, "contacts_org_site_unavailable");
    delete window;
}

// An address the view would refuse to load (anything but https) says so in
// both site windows instead of leaving them blank.
TEST_F(OrgSiteWindowTest, ASiteThatIsNotHttpsSaysThePageCannotOpen)
{
    const std::string plain = "http" + https.baseUrl().substr(5);
    for (const std::string& site : {plain, std::string("ftp://127.0.0.1/"), std::string("not an address")}) {
        contacts.site = site;
        for (bool create : {false, true}) {
            std::unique_ptr<OrgSiteWindow> window(create ? static_cast<OrgSiteWindow*>(new CreateOrgWindow)
                                                         : new ManageOrgWindow);
            EXPECT_EQ(window->view(), nullptr) << site;
            auto* notice = window->findChild<QWidget*>("siteUnavailable");
            ASSERT_NE(notice, nullptr) << site;
            EXPECT_EQ(notice->property("text").toString(), QStringLiteral("页面无法打开"));
        }
    }
    EXPECT_TRUE(https.requests().empty());
}

TEST_F(OrgSiteWindowTest, TheTemplateLeavesWithoutTheToken)
{
    std::unique_ptr<QWidget> view(OrgSiteWeb::createView(nullptr, QUrl()));
    ASSERT_TRUE(view);
    QSignalSpy external(view.get(), SIGNAL(openedExternally(QUrl)));
    QObject* page = pageOf(view.get());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(page, "templateRequested"));
    ASSERT_EQ(external.count(), 1);
    EXPECT_EQ(external.first().at(0).toUrl().toString().toStdString(), https.baseUrl() + "/static/lm.xls");
    EXPECT_EQ(OrgSiteWeb::accessUrl(QStringLiteral("act=cjzz")).query().toStdString(),
              "token=tok%2B1001%2Fx&uid=1001&act=cjzz");
}

}  // namespace
