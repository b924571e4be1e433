#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QWebEnginePage>

#include <cstdlib>

#include "../ContactsTestApp.h"
#include "../ContactsTestWorld.h"
#include "foundation/CSHttpClient.h"
#include "support/TestCa.h"
#include "support/TestHttpServer.h"
#include "ui/contacts/widgets/LumoView.h"
#include "ui/contacts/widgets/ManageOrgWindow.h"

using namespace contactstest;

namespace {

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

TEST_F(OrgSiteWindowTest, TheAccessPageLoadsOverVerifiedHttpsWithTheTokenOnlyInTheRequest)
{
    auto* window = new ManageOrgWindow;
    QSignalSpy loaded(window->view(), &QWebEngineView::loadFinished);
    ASSERT_TRUE(loaded.wait(90000) || loaded.count() > 0);
    EXPECT_TRUE(loaded.first().at(0).toBool());
    EXPECT_EQ(window->view()->title(), QStringLiteral("组织管理"));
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
    LumoView view;
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.load(LumoView::accessUrl(QString()));
    ASSERT_TRUE(loaded.wait(90000) || loaded.count() > 0);
    EXPECT_FALSE(loaded.first().at(0).toBool());
    EXPECT_TRUE(https.requests().empty()) << "no request passes an unverified handshake";
}

TEST_F(OrgSiteWindowTest, TheTemplateLeavesWithoutTheToken)
{
    LumoView view;
    QSignalSpy external(&view, &LumoView::openedExternally);
    emit view.lumoPage()->templateRequested();
    ASSERT_EQ(external.count(), 1);
    EXPECT_EQ(external.first().at(0).toUrl().toString().toStdString(), https.baseUrl() + "/static/lm.xls");
    EXPECT_EQ(LumoView::accessUrl(QStringLiteral("act=cjzz")).query().toStdString(),
              "token=tok%2B1001%2Fx&uid=1001&act=cjzz");
}

}  // namespace
