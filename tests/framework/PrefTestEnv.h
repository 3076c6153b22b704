// Shared fixture of the preference tests: a private settings store and lock
// folder per test, and the alerts and warnings the code under test gives.
#pragma once
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "framework/AppPreferences.h"
#include "framework-core/Exception.h"
#include "platform/RegistryStore.h"
#include "framework-core/Report.h"
#include "TestFolder.h"

// Readable failure messages for stored values.
inline void PrintTo(const RegValue& v, std::ostream* os)
{
    *os << "type " << unsigned(v.type) << " text \"" << v.text.toStdString() << "\" bytes "
        << v.bytes.toHex(' ').toStdString();
}

class PrefTest : public ::testing::Test {
public:
    void SetUp() override
    {
        const std::string tmpl = MakeTestFolder("prefs");
        ASSERT_FALSE(tmpl.empty());
        dir = QString::fromStdString(tmpl);
        ::setenv("XDG_CONFIG_HOME", (tmpl + "/config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (tmpl + "/etc").c_str(), 1);
        // The lock folder is fixed by the first lock of the process; keep it.
        static const std::string runtime = tmpl + "-run";
        ::mkdir(runtime.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

        alerts.clear();
        alertsUnderLock = 0;
        SetQuietMode(false);
        SetAlertHandler([this](int, const CQVException& e) {
            alerts.push_back(e.code);
            // No alert may keep other instances waiting for the user.
            if (PrefsMutex().IsLockedByCaller()) ++alertsUnderLock;
            return 1;
        });
        CQVPreferences::SetSavePrefsSwitch(false);
    }

    void TearDown() override
    {
        CPreferences::Release();
        SetAlertHandler(nullptr);
        SetQuietMode(true);
        QDir(dir).removeRecursively();
    }

    static QString KeyPath() { return QStringLiteral("Software\\Quorvandelix Software\\Zelta\\Preferences"); }
    static QString UserFile() { return CRegistryStore::FileFor(RegRoot::CurrentUser); }

    // The preference key as stored in a root.
    static CRegistryTree StoredTree(RegRoot root = RegRoot::CurrentUser)
    {
        CRegistryTree tree;
        CRegistryStore(root).Read(tree);
        return tree;
    }
    static bool Stored(const QString& name, RegValue* out = nullptr, RegRoot root = RegRoot::CurrentUser)
    {
        return StoredTree(root).GetValue(KeyPath(), name, out);
    }
    // Writes values straight into the store, as an earlier program left them.
    static void Store(const QString& name, const RegValue& value, RegRoot root = RegRoot::CurrentUser)
    {
        ASSERT_TRUE(CRegistryStore(root).Modify([&](CRegistryTree& t) {
            t.CreateKey(KeyPath());
            return t.SetValue(KeyPath(), name, value);
        }));
    }
    static RegValue Bin(std::initializer_list<int> bytes)
    {
        QByteArray b;
        for (int x : bytes) b.append(char(x));
        return RegValue::Binary(b);
    }
    static RegValue U32(std::uint32_t v)
    {
        return Bin({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
    }

    // Identity of the store file: changes with every rewrite.
    struct FileStamp {
        ino_t inode = 0;
        QByteArray text;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp Stamp()
    {
        FileStamp s;
        struct stat st {};
        if (::stat(QFile::encodeName(UserFile()).constData(), &st) == 0) s.inode = st.st_ino;
        QFile f(UserFile());
        if (f.open(QIODevice::ReadOnly)) s.text = f.readAll();
        return s;
    }

    QString dir;
    std::vector<std::uint32_t> alerts;
    int alertsUnderLock = 0;
};

// A store with nothing but the framework's values, for the value and group tests.
class TestStore : public CQVPreferences {
public:
    unsigned GetCurrentPrefsVersion() const override { return 5; }
    unsigned GetMinPrefsVersion() const override { return 4; }
    void SaveMainFramePrefs() override {}
    void StoreDocumentSettings() override {}
    void RestoreSaved() override {}
};
