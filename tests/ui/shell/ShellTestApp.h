#pragma once

// The Qt application of a window test binary, made offscreen before the first
// test, with the resource files beside the binary registered. Shared
// singletons holding pictures or windows go after the last test.
#include <QCoreApplication>
#include <QMetaObject>
#include <QResource>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace shelltest {

// A binary holds the tests of a whole folder, and each file asks for the
// application it needs: the process gets one, of the most capable class any
// file asked for, made by the first environment that starts. Environments
// are made before main, so every file has asked by then.
class AppEnvironmentBase : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!QCoreApplication::instance()) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            make(argc, argv);
            QString folder = QCoreApplication::applicationDirPath() + "/Resource/";
            QResource::registerResource(folder + "Default.rdb");
            QResource::registerResource(folder + "Res.rdb");
        }
        if (afterStart)
            afterStart();
    }

    void TearDown() override
    {
        if (beforeEnd)
            beforeEnd();
        // The application stays until the process ends: deleting it makes
        // Qt 5.15's offscreen platform drop its screen unfreed, which the
        // leak checker would report against every test.
    }

protected:
    AppEnvironmentBase(const QMetaObject* appClass, QCoreApplication* (*maker)(int&, char**),
                       std::function<void()> setUp, std::function<void()> tearDown)
        : afterStart(std::move(setUp)), beforeEnd(std::move(tearDown))
    {
        int depth = 0;
        for (const QMetaObject* meta = appClass; meta; meta = meta->superClass())
            ++depth;
        if (depth > chosenDepth) {
            chosenDepth = depth;
            make = maker;
        }
    }

private:
    static inline int argc = 1;
    static inline char name[16] = "shell_test";
    static inline char* argv[2] = {name, nullptr};
    static inline int chosenDepth = 0;
    static inline QCoreApplication* (*make)(int&, char**) = nullptr;
    std::function<void()> afterStart;
    std::function<void()> beforeEnd;
};

template <typename App>
class AppEnvironment : public AppEnvironmentBase {
public:
    explicit AppEnvironment(std::function<void()> setUp = {}, std::function<void()> tearDown = {})
        : AppEnvironmentBase(
              &App::staticMetaObject, [](int& count, char** args) -> QCoreApplication* { return new App(count, args); },
              std::move(setUp), std::move(tearDown))
    {}
};

// Where screenshots go: <build>/screenshots.
inline QString screenshotFolder()
{
    const char* build = std::getenv("LUMO_TEST_BINARY_DIR");
    return QString::fromLocal8Bit(build ? build : ".") + "/screenshots";
}

}  // namespace shelltest
