// Include in a test program that needs a QApplication: a gtest environment
// creates it (on the offscreen platform under CTest) and brings up the
// platform layer before the first test, and destroys it after the last.
#pragma once
#include "platform/PlatformInit.h"

#include <QApplication>

#include <gtest/gtest.h>

class QtTestApp : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!QCoreApplication::instance()) app_ = new QApplication(argc_, argv_);
        QVPlatformInit();
    }
    void TearDown() override
    {
        delete app_;
        app_ = nullptr;
    }

private:
    int argc_ = 1;
    char name_[16] = "zp-test";
    char* argv_[2] = {name_, nullptr};
    QApplication* app_ = nullptr;
};

inline ::testing::Environment* const kQtTestApp = ::testing::AddGlobalTestEnvironment(new QtTestApp);
