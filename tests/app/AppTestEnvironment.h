// The application object under test, started as the program starts with a
// sample crystal; it replaces the tests' usual QApplication. Its settings
// live in a folder of the test's own and its sockets in a short runtime
// folder (socket paths are limited to 108 bytes); both go at the end.
#pragma once
#include <gtest/gtest.h>

#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

#include <stdlib.h>

#include "TestFolder.h"
#include "app/ZeltaApp.h"
#include "framework-core/Report.h"
#include "framework/DocWnd.h"
#include "framework/FrameworkStatics.h"

class AppEnvironment : public ::testing::Environment {
public:
    explicit AppEnvironment(const char* prefix) : prefix_(prefix) {}
    void SetUp() override
    {
        folder_ = MakeTestFolder(prefix_);
        UsePrivateSettingsFolders(folder_);
        runtime_ = "/tmp/zprun-XXXXXX";
        if (::mkdtemp(runtime_.data())) ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        if (beforeStart) beforeStart();
        InitFrameworkStatics();
        app = new CZeltaApp(argc, argv);
        ok = app->InitInstance();
        // Alerts of the tests go to standard error.
        SetQuietMode(true);
    }
    void TearDown() override
    {
        if (QWidget* w = GetMainWnd()) {
            SetMainWnd(nullptr);
            delete w;
        }
        app->ExitInstance();
        delete app;
        std::filesystem::remove_all(runtime_);
        std::filesystem::remove_all(folder_);
    }
    int argc = 2;
    char name[16] = "zephyrolancia";
    char sample[256] = ZP_SOURCE_DIR "/resources/samples/Quartz.qvdf";
    char* argv[3] = {name, sample, nullptr};
    CZeltaApp* app = nullptr;
    bool ok = false;
    // Runs once the private folders are set, before the program starts.
    std::function<void()> beforeStart;

private:
    const char* prefix_;
    std::string folder_, runtime_;
};
