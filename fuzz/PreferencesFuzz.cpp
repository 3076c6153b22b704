#include "fuzz/PreferencesFuzz.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdlib>
#include <string>

#include "framework-core/Exception.h"
#include "framework-core/Report.h"
#include "framework/AppPreferences.h"
#include "platform/RegistryStore.h"
#include "records/PlotSettings.h"
#include "records/WindowState.h"

namespace {

void Require(bool ok)
{
    if (!ok) __builtin_trap();
}

// A private store and lock folder for the whole run, removed at exit: the
// real ones are never touched. TMPDIR on a memory file system makes the
// store's synced writes cheap.
QString PrivateFolder()
{
    static const QString folder = [] {
        std::string tmpl = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           std::string("/zp-fuzz-prefs-XXXXXX");
        if (!::mkdtemp(tmpl.data())) std::abort();
        ::setenv("XDG_CONFIG_HOME", (tmpl + "/config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (tmpl + "/etc").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", tmpl.c_str(), 1);
        // Alerts are answered at once and shown nowhere.
        SetAlertHandler([](int, const CQVException&) { return 1; });
        SetQuietMode(false);
        CQVPreferences::SetSavePrefsSwitch(false);
        static std::string made;
        made = tmpl;
        std::atexit([] { QDir(QString::fromStdString(made)).removeRecursively(); });
        return QString::fromStdString(tmpl);
    }();
    return folder;
}

bool WriteStore(const QByteArray& text)
{
    const QString file = CRegistryStore::FileFor(RegRoot::CurrentUser);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size() && f.flush();
}

// Flags of the values a whole save writes.
bool Saved(const CPrefValue& v) { return (v.Flags() & CQVPreferences::kSaveAllMask) != 0; }

} // namespace

bool FuzzPreferenceStore(const std::uint8_t* data, std::size_t size)
{
    PrivateFolder();
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!CRegistryTree::Parse(text, nullptr, nullptr)) return false;
    const QString configHome = QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME"));
    QDir(configHome).removeRecursively();
    if (!WriteStore(text)) return false;

    {
        CPreferences first(false);
        // Every record takes its defaults from the set.
        const CPlotSettings plot(false, &first);
        const CWindowState window(false, &first);
        (void)plot;
        (void)window;

        // What is saved is what loads again.
        first.SaveGroup(CQVPreferences::kSaveAllMask, true);
        CPreferences second(false);
        const std::vector<CPrefValue*>& a = first.Values();
        const std::vector<CPrefValue*>& b = second.Values();
        Require(a.size() == b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            Require(a[i]->Name() == b[i]->Name());
            if (Saved(*a[i])) Require(a[i]->Checksum(0) == b[i]->Checksum(0) && a[i]->GetCount() == b[i]->GetCount());
        }
    }
    QDir(configHome).removeRecursively();
    return true;
}
