// Every object name the shell's code binds, per form: a renamed widget fails
// here instead of silently unbinding a slot.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <memory>

#include "WidgetTestApp.h"
#include "ui/shell/logic/WindowDesc.h"
#include "ui/shell/widgets/BaseWindow.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(shelltest::widgetEnvironment());

// A widget the code looks up by object name, with the Qt class it must be or derive from.
struct Binding {
    const char* name;
    const char* className;
};

struct FormCase {
    const char* description;  // empty: the form is named directly
    const char* form;
    std::vector<Binding> bindings;
};

// Each row loads a window description, checks that it refers to the expected form, builds that
// form and looks up every bound name in it. A failed ASSERT ends the whole test, so the rows after
// it are not checked in that run.
TEST(FormBindingTest, EachFormHasTheWidgetsItsCodeBinds)
{
    const FormCase cases[] = {
        {":/wnd/window.xml",
         ":/ui/sysbutton.ui",
         {{"sysmin", "QPushButton"}, {"sysmax", "QPushButton"}, {"sysclose", "QPushButton"}}},
        {":/wnd/messagebox.xml",
         ":/ui/messagebox.ui",
         {{"icon", "QLabel"}, {"text", "QLabel"}, {"btnOK", "QPushButton"}, {"btnCancel", "QPushButton"}}},
        {":/wnd/msgremind.xml",
         ":/ui/msgremind.ui",
         {{"listMsgRemind", "QListWidget"}, {"btnIgnoreReminds", "QPushButton"}, {"btnViewReminds", "QPushButton"}}},
        {":/wnd/weather.xml",
         ":/ui/weather.ui",
         {{"label_tempture", "QLabel"},
          {"label_place", "QLabel"},
          {"label_weather", "QLabel"},
          {"label_wind", "QLabel"},
          {"label_tempfst", "QLabel"},
          {"label_tempsnd", "QLabel"},
          {"label_tempthd", "QLabel"},
          {"label_imagefst", "QLabel"},
          {"label_imagesnd", "QLabel"},
          {"label_imagethd", "QLabel"},
          {"label_time", "QLabel"}}},
        {":/wnd/offline.xml",
         ":/ui/offline.ui",
         {{"text", "QLabel"}, {"btnOK", "QPushButton"}, {"btnCancel", "QPushButton"}}},
        {":/wnd/QuitAppTipWnd.xml",
         ":/ui/quitapptip.ui",
         {{"box_tip", "QCheckBox"},
          {"btn_minimum", "QRadioButton"},
          {"btn_quit", "QRadioButton"},
          {"btn_OK", "QPushButton"},
          {"btn_Cancel", "QPushButton"}}},
    };
    const WindowDesc& defaults = Singleton<ThemeManager>::getInstance(true)->defaultDesc();
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.form);
        // A new copy of the defaults for each row, so that values loaded from one description
        // cannot carry over into the next.
        WindowDesc desc = defaults;
        ASSERT_TRUE(desc.load(c.description));
        // A description can refer to a form in either of two fields, and a match in one is enough.
        EXPECT_TRUE(desc.layoutFile == c.form || desc.sysbuttonFile == c.form);
        // The test owns the form it gets; deleting it at the end of the row also deletes its child
        // widgets.
        std::unique_ptr<QWidget> form(BaseWindow::loadUi(c.form));
        ASSERT_TRUE(form);
        for (const Binding& b : c.bindings) {
            // The search is recursive, so a widget may move to another container inside the form
            // as long as its name stays.
            QObject* child = form->findChild<QObject*>(b.name);
            // ASSERT rather than EXPECT, because the next line dereferences the pointer.
            ASSERT_NE(child, nullptr) << b.name;
            // inherits also accepts subclasses, so a QLabel replaced by a class derived from it
            // still passes.
            EXPECT_TRUE(child->inherits(b.className)) << b.name << " is " << child->metaObject()->className();
        }
    }
}

TEST(FormBindingTest, MissingOrEmptyFormPathsGiveNull)
{
    EXPECT_EQ(BaseWindow::loadUi(QString()), nullptr);
    EXPECT_EQ(BaseWindow::loadUi(":/ui/none.ui"), nullptr);
    // This resource exists, since the test above loads it as a description, but it is not a form;
    // null must cover that case as well as an absent path.
    EXPECT_EQ(BaseWindow::loadUi(":/wnd/window.xml"), nullptr);
}

}  // namespace
