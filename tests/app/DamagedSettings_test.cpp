// A settings file that cannot be read is found (and set aside) before any
// window exists: the user is told once, as an alert, when the main window is
// up, not only on standard error.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "AppTestEnvironment.h"
#include "framework-core/Exception.h"
#include "framework-core/Report.h"
#include "framework/DocWnd.h"
#include "platform/RegistryStore.h"

namespace {

AppEnvironment* const gEnv = [] {
    auto* env = new AppEnvironment("damagedsettings");
    env->beforeStart = [] {
        const QString file = CRegistryStore::FileFor(RegRoot::CurrentUser);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.write("[Software\\Quorvandelix Software\\Zelta\\Preferences]\n\"PrefsVersion\"=nonsense:5\n");
    };
    ::testing::AddGlobalTestEnvironment(env);
    return env;
}();

TEST(DamagedSettings, AreToldOnceAsAnAlertWhenTheMainWindowIsUp)
{
    ASSERT_TRUE(gEnv->ok);
    struct Shown {
        std::uint32_t code;
        bool windowUp;
    };
    std::vector<Shown> shown;
    SetQuietMode(false);
    SetAlertHandler([&](int, const CQVException& e) {
        const QWidget* main = GetMainWnd();
        shown.push_back({e.code, main && main->isVisible()});
        return 1;
    });
    // The report waits for the event loop.
    QTest::qWait(300);
    SetAlertHandler(nullptr);
    SetQuietMode(true);

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().code, CQVXRegistryDamaged::kCode);
    EXPECT_TRUE(shown.front().windowUp);
    // The damaged file was kept beside the new one.
    const QFileInfo store(CRegistryStore::FileFor(RegRoot::CurrentUser));
    EXPECT_TRUE(store.exists());
    EXPECT_EQ(
        QDir(store.absolutePath()).entryList({store.fileName() + QStringLiteral(".damaged-*")}, QDir::Files).size(), 1);
}

} // namespace
