#pragma once

// The Qt application of a shell test binary, made offscreen before the first
// test, with the resource files beside the binary registered. Shared
// singletons holding pictures or windows go after the last test.
#include <QCoreApplication>
#include <QResource>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace shelltest {

template <typename App>
class AppEnvironment : public ::testing::Environment {
public:
    explicit AppEnvironment(std::function<void()> setUp = {}, std::function<void()> tearDown = {})
        : afterStart(std::move(setUp)), beforeEnd(std::move(tearDown))
    {}

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new App(argc, argv);
        QString folder = QCoreApplication::applicationDirPath() + "/Resource/";
        QResource::registerResource(folder + "Default.rdb");
        QResource::registerResource(folder + "Res.rdb");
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

private:
    int argc = 1;
    char name[16] = "shell_test";
    char* argv[2] = {name, nullptr};
    static inline App* app = nullptr;
    std::function<void()> afterStart;
    std::function<void()> beforeEnd;
};

// Where screenshots go: <build>/screenshots.
inline QString screenshotFolder()
{
    const char* build = std::getenv("LUMO_TEST_BINARY_DIR");
    return QString::fromLocal8Bit(build ? build : ".") + "/screenshots";
}

}  // namespace shelltest
