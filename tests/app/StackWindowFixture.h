#pragma once

// The main window over the engine started against the local stack, the way
// the program runs it.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <memory>

#include "ClientTestSupport.h"
#include "app/MainWidget.h"
#include "directory/CmsTestServer.h"
#include "foundation/CSHttpClient.h"
#include "stack/LocalStack.h"
#include "ui/shell/widgets/InputTipWnd.h"
#include "ui/signin/widgets/AccountItem.h"
#include "ui/signin/widgets/Login.h"
#include "store/LastLoginInfo.h"
#include <QListWidget>

namespace clienttest {

class StackWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory's answers come as fast as the machine allows: on a
        // loaded one a sign-in's request may outlast a post's limits, and a
        // case would fail for the machine, not for what the windows do.
        CSHttpClient::SetLeastPostTimeout(120000);
        std::string error;
        ASSERT_TRUE(stack.start(&error)) << error;
        stack.exportSettings();
        engine = startEngine(install);
        ASSERT_TRUE(engine->IsInitialised());
        openWindow();
    }

    void TearDown() override
    {
        // A directory answer the test kept back would keep the engine's
        // sign-out waiting until its request gave up.
        stack.directory().releaseAll();
        stopEngine();
        // The engine's threads are joined: all they told the windows is
        // queued, and is delivered while the windows exist.
        deliverQueuedEvents();
        delete window;
        CSHttpClient::SetLeastPostTimeout(0);
    }

    void openWindow()
    {
        window = new MainWidget;
        window->show();
    }

    Login* panel() const { return window->loginPanel(); }
    template <typename T>
    T* part(const char* name) const
    {
        return panel() ? panel()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    void fill(const std::string& mobile, const std::string& password)
    {
        part<QComboBox>("cbxAccount")->setEditText(QString::fromStdString(mobile));
        part<QLineEdit>("editPwd")->setText(QString::fromStdString(password));
    }
    void signIn(const std::string& mobile, const std::string& password)
    {
        fill(mobile, password);
        part<QPushButton>("btnLogin")->click();
    }
    bool waitMainPanel()
    {
        return waitUntil([&] { return window->mainPanel() != nullptr; });
    }

    // The text of the balloon tip shown last, empty when none is shown.
    static QString tipText()
    {
        InputTipWnd* tip = InputTipWnd::current();
        auto* label = tip ? qobject_cast<QLabel*>(tip->textLabel()) : nullptr;
        return label ? label->text() : QString();
    }

    const lumo::testing::DemoAccount& first() const { return stack.accounts()[0]; }
    const lumo::testing::DemoAccount& second() const { return stack.accounts()[1]; }

    lumo::testing::LocalStack stack;
    InstallFolder install;
    CSLMWork* engine = nullptr;
    MainWidget* window = nullptr;
};

}  // namespace clienttest
