// The Preferences, Set View Direction and Replace dialogs on a real window,
// driven with keys and clicks.
#include "DiffractionFixture.h"

#include "AlertRecorder.h"
#include "ReadOnlyFolder.h"
#include "WriteFailures.h"

#include "crystallography/Matrix3.h"
#include "diffraction/EditCrystalDlg.h"
#include "diffraction/PreferencesDlg.h"
#include "diffraction/ReplaceDlg.h"
#include "diffraction/ViewDirDlg.h"
#include "diffraction/FrameCommands.h"
#include "framework-core/Exception.h"
#include "framework-core/Utils.h"
#include "framework/Message.h"
#include "platform/RegistryStore.h"
#include "records/PlotSettings.h"
#include "records/SettingCheck.h"
#include "toolkit/AlphaButton.h"
#include "toolkit/ControlId.h"
#include "toolkit/QVEdit.h"
#include "resources/menus/CommandIds.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace {

class DialogTest : public DiffractionTest {
protected:
    void SetUp() override
    {
        DiffractionTest::SetUp();
        alerts.emplace(1);
        prefs = CPreferences::Get();
        ASSERT_TRUE(prefs);
    }
    void TearDown() override
    {
        alerts.reset();
        DiffractionTest::TearDown();
    }
    void OpenQuartz()
    {
        ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
        alerts->Clear();
    }
    // The message and advice of the alert at `i`.
    QString Said(std::size_t i) const
    {
        return QString::fromStdU16String(alerts->messages.at(i) + u"\n" + alerts->advice.at(i));
    }
    static void ShowActive(QWidget* w)
    {
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
    static void Type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    // Clicks a radio button or check box on its box, not in the empty width beside its text.
    static void ClickBox(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }
    static void SavePicture(QWidget* w, const QString& path)
    {
        QCoreApplication::processEvents();
        const QImage image = w->grab().toImage();
        EXPECT_FALSE(image.isNull());
        image.save(path);
    }

    int AllowedCount() const
    {
        return int(std::count_if(doc->crystal.reflexions.begin(), doc->crystal.reflexions.end(),
                                 [](const CCrystal::ReflexionRec& r) { return r.status == kReflexionAllowed; }));
    }

    std::shared_ptr<CPreferences> prefs;
    std::optional<AlertRecorder> alerts; // while a test runs
};

} // namespace

// ---- Preferences ----

TEST_F(DialogTest, PreferencesApplyStoresAndRecomputes)
{
    OpenQuartz();
    doc->plot.dMin = 0.8f;
    doc->plot.restrictNumRefs = false;
    doc->plot.maxNumRefs = 5000;
    doc->plot.showDMin = false;
    doc->SetModifiedFlag(false);
    const int before = doc->crystal.ReflexionCount();
    CPreferencesDlg dialog(frame);
    ShowActive(&dialog);
    EXPECT_EQ(dialog.DMinField()->text(), QStringLiteral("0.8"));
    EXPECT_TRUE(dialog.DMinField()->hasFocus());
    EXPECT_FALSE(dialog.MaxNumRefsField()->isEnabled());

    Type(dialog.DMinField(), QStringLiteral("0.6"));
    ClickBox(dialog.RestrictBox());
    EXPECT_TRUE(dialog.MaxNumRefsField()->isEnabled());
    Type(dialog.MaxNumRefsField(), QStringLiteral("40"));
    ClickBox(dialog.ShowDMinBox());
    QTest::mouseClick(dialog.ApplyButton(), Qt::LeftButton);
    EXPECT_TRUE(alerts->codes.empty());
    EXPECT_FALSE(dialog.isVisible());

    EXPECT_FLOAT_EQ(prefs->DMin.Get(), 0.6f);
    EXPECT_TRUE(prefs->RestrictNumRefs.Get());
    EXPECT_EQ(prefs->MaxNumRefs.Get(), 40u);
    EXPECT_TRUE(prefs->ShowDMin.Get());
    EXPECT_FLOAT_EQ(doc->plot.dMin, 0.6f);
    EXPECT_TRUE(doc->plot.restrictNumRefs);
    EXPECT_EQ(doc->plot.maxNumRefs, 40u);
    EXPECT_TRUE(doc->plot.showDMin);
    EXPECT_TRUE(doc->IsModified());
    // The list was generated again under the new limit.
    EXPECT_NE(doc->crystal.ReflexionCount(), before);
    EXPECT_LE(doc->crystal.ReflexionCount(), 41); // the origin besides the forty
}

TEST_F(DialogTest, PreferencesRefuseAnUnboundedListAndKeepEverything)
{
    OpenQuartz();
    prefs->DMin.Set(0.8f);
    doc->plot.dMin = 0.8f;
    doc->plot.restrictNumRefs = true;
    doc->plot.maxNumRefs = 100;
    const int count = doc->crystal.ReflexionCount();
    struct Case {
        bool dMinField;
        const char* typed;
        std::uint32_t alert;
    };
    const Case cases[] = {
        {true, "0", 21181}, {true, "-1", 21181}, {true, "abc", 21182}, {false, "0", 21183}, {false, "-5", 21183},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CPreferencesDlg dialog(frame);
        ShowActive(&dialog);
        alerts->Clear();
        QLineEdit* field = c.dMinField ? static_cast<QLineEdit*>(dialog.DMinField())
                                       : static_cast<QLineEdit*>(dialog.MaxNumRefsField());
        Type(field, QString::fromLatin1(c.typed));
        if (c.alert != 21182) QTest::keyClick(field, Qt::Key_Return);
        ASSERT_FALSE(alerts->codes.empty());
        EXPECT_EQ(alerts->codes.front(), c.alert);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FLOAT_EQ(prefs->DMin.Get(), 0.8f);
        EXPECT_FLOAT_EQ(doc->plot.dMin, 0.8f);
        EXPECT_EQ(doc->plot.maxNumRefs, 100u);
        EXPECT_EQ(doc->crystal.ReflexionCount(), count);
    }
}

TEST_F(DialogTest, PreferencesCancelChangesNothing)
{
    OpenQuartz();
    prefs->DMin.Set(0.7f);
    doc->plot.dMin = 0.9f;
    CPreferencesDlg dialog(frame);
    ShowActive(&dialog);
    EXPECT_EQ(dialog.DMinField()->text(), QStringLiteral("0.9")); // the document's, not the preference
    Type(dialog.DMinField(), QStringLiteral("2"));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FLOAT_EQ(prefs->DMin.Get(), 0.7f);
    EXPECT_FLOAT_EQ(doc->plot.dMin, 0.9f);
}

TEST_F(DialogTest, PreferencesWithoutDocumentStoreThePreferencesOnly)
{
    OpenQuartz();
    prefs->DMin.Set(1.25f);
    prefs->RestrictNumRefs.Set(true);
    doc->plot.dMin = 0.9f;
    SetMainWnd(nullptr); // no diffraction window
    CPreferencesDlg dialog;
    ShowActive(&dialog);
    EXPECT_EQ(dialog.DMinField()->text(), QStringLiteral("1.25"));
    // Unchecked, the number field is disabled, but its value is still stored.
    ClickBox(dialog.RestrictBox());
    EXPECT_FALSE(dialog.MaxNumRefsField()->isEnabled());
    Type(dialog.DMinField(), QStringLiteral("1.5"));
    QTest::keyClick(dialog.DMinField(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FLOAT_EQ(prefs->DMin.Get(), 1.5f);
    EXPECT_FALSE(prefs->RestrictNumRefs.Get());
    EXPECT_FLOAT_EQ(doc->plot.dMin, 0.9f);
    SetMainWnd(frame);
}

// ---- Preferences and a settings store that takes no write ----

namespace {

QByteArray StoreText()
{
    QFile f(CRegistryStore::FileFor(RegRoot::CurrentUser));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The value of a preference as the store holds it (a float's bits), or nothing.
std::optional<QByteArray> StoredBytes(const char* name)
{
    CRegistryTree tree;
    RegValue v;
    if (!CRegistryStore(RegRoot::CurrentUser).Read(tree) ||
        !tree.GetValue(QStringLiteral("Software\\Quorvandelix Software\\Zelta\\Preferences"), QString::fromLatin1(name),
                       &v))
        return std::nullopt;
    return v.bytes;
}

QByteArray FloatBytes(float f)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &f, 4);
    return b;
}

} // namespace

// Apply (the button, or Return in a field) with the settings store on a full
// disk or in a read-only folder: one alert naming the store and the reason;
// the values are in use and stay in the dialog, the store stays as it was.
// Once the store takes writes again, Apply saves them and closes.
TEST_F(DialogTest, PreferencesThatCannotBeSavedAreSaidAndStayForAnotherApply)
{
    OpenQuartz();
    const QString store = CRegistryStore::FileFor(RegRoot::CurrentUser);
    struct Case {
        const char* name;
        bool readOnlyFolder; // else a disk that fills up
        bool returnKey;      // else the Apply button
        const char* typed;
        const char* reason;
    };
    const Case cases[] = {
        {"disk full, Apply", false, false, "0.6", "File too large"},
        {"disk full, Return", false, true, "0.65", "File too large"},
        {"read-only folder, Apply", true, false, "0.7", "Permission denied"},
        {"read-only folder, Return", true, true, "0.75", "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc->plot.dMin = 0.8f;
        CPreferencesDlg dialog(frame);
        ShowActive(&dialog);
        Type(dialog.DMinField(), QString::fromLatin1(c.typed));
        const QByteArray before = StoreText();
        ASSERT_FALSE(before.isEmpty());
        alerts->Clear();
        {
            std::optional<writefail::ScopedFileSizeLimit> limit;
            std::optional<ScopedReadOnlyFolder> readOnly;
            if (c.readOnlyFolder) readOnly.emplace(QFileInfo(store).absolutePath().toStdString());
            else limit.emplace(64);
            if (c.returnKey) QTest::keyClick(dialog.DMinField(), Qt::Key_Return);
            else QTest::mouseClick(dialog.ApplyButton(), Qt::LeftButton);
        }
        ASSERT_EQ(alerts->codes, std::vector<std::uint32_t>{CQVXPrefsNotSaved::kCode});
        EXPECT_TRUE(Said(0).contains(u'\'' + store + u'\'')) << Said(0).toStdString();
        EXPECT_TRUE(Said(0).contains(QString::fromLatin1(c.reason))) << Said(0).toStdString();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.DMinField()->text(), QString::fromLatin1(c.typed));
        EXPECT_FLOAT_EQ(doc->plot.dMin, QString::fromLatin1(c.typed).toFloat());
        EXPECT_EQ(StoreText(), before);

        QTest::mouseClick(dialog.ApplyButton(), Qt::LeftButton);
        EXPECT_EQ(alerts->codes.size(), 1u);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(StoredBytes("DMin"), FloatBytes(QString::fromLatin1(c.typed).toFloat()));
    }
}

// Over settings that a newer version wrote, Apply asks before it replaces
// them; either answer applies the values and closes the dialog.
TEST_F(DialogTest, PreferencesOverANewerVersionsSettingsAskBeforeReplacingThem)
{
    OpenQuartz();
    for (int answer : {kAnswerSecond, kAnswerFirst}) {
        SCOPED_TRACE(answer == kAnswerFirst ? "replaced" : "kept");
        ASSERT_TRUE(CRegistryStore(RegRoot::CurrentUser).Modify([](CRegistryTree& t) {
            return t.SetValue(QStringLiteral("Software\\Quorvandelix Software\\Zelta\\Preferences"),
                              QStringLiteral("PrefsVersion"), RegValue::Binary(QByteArray("\x07\0\0\0", 4)));
        }));
        const QByteArray newer = StoreText();
        CPreferencesDlg dialog(frame);
        ShowActive(&dialog);
        Type(dialog.DMinField(), QStringLiteral("0.6"));
        alerts->Clear();
        alerts->answer = answer;
        QTest::mouseClick(dialog.ApplyButton(), Qt::LeftButton);
        EXPECT_EQ(alerts->codes, std::vector<std::uint32_t>{CQVXReplaceNewerPrefs::kCode});
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FLOAT_EQ(doc->plot.dMin, 0.6f);
        if (answer == kAnswerSecond) {
            EXPECT_EQ(StoreText(), newer);
        } else {
            EXPECT_EQ(StoredBytes("PrefsVersion"), QByteArray("\x06\0\0\0", 4));
            EXPECT_EQ(StoredBytes("DMin"), FloatBytes(0.6f));
        }
    }
}

// ---- Preferences opened and applied unchanged ----

namespace {

// A value of a setting other than its factory value. Pass 1 and pass 2 give
// two different ones (a check box: the other state, then the factory state),
// so that a control showing a value of its own rather than the setting's
// differs from the setting in at least one pass.
template <class T>
T Varied(const T& factory, int pass)
{
    if constexpr (std::is_same_v<T, bool>) {
        return pass == 1 ? !factory : factory;
    } else if constexpr (std::is_enum_v<T>) {
        int found = 0;
        for (std::int32_t code = 0; code < 0x10000; ++code) {
            const T v = T(code);
            if (v != factory && QVTypes::IsKnownCode(v) && ++found == pass) return v;
        }
        return factory;
    } else if constexpr (std::is_floating_point_v<T>) {
        // Sevenths: more digits than a field shows.
        return factory == T(0) ? T(pass) / T(7) : factory * (T(1) + T(pass) / T(7));
    } else if constexpr (std::is_integral_v<T>) {
        return T(factory + T(pass));
    } else if constexpr (std::is_same_v<T, std::u16string>) {
        return pass == 1 ? u"Courier" : u"Times";
    } else if constexpr (std::is_same_v<T, QVGraphics::CColor>) {
        return QVGraphics::CColor(factory.argb ^ (0x00203040u * std::uint32_t(pass)));
    } else {
        static_assert(sizeof(T) == 0, "a setting of a new type: give Varied the values it takes");
    }
}

// Every setting of the plot settings' table, by stored name: sets it in a
// record to its varied value of the pass, tells whether two records hold the
// same value, and whether the pass's value passes the table's check and
// differs from the factory value (pass 1) or from pass 1's (pass 2).
struct TableRow {
    std::function<void(CPlotSettings&, int)> vary;
    std::function<bool(const CPlotSettings&, const CPlotSettings&)> same;
    std::function<bool(int)> valid;
};
std::map<std::string, TableRow> PlotTable()
{
    std::map<std::string, TableRow> rows;
#define ZP_PLOT_SETTING(Type, member, PrefName, factory, group, tag, chunk, check)                                     \
    rows[#PrefName] = TableRow{                                                                                        \
        [](CPlotSettings& p, int pass) { p.member = Varied<Type>(CPlotSettings(true).member, pass); },                 \
        [](const CPlotSettings& a, const CPlotSettings& b) { return a.member == b.member; },                           \
        [](int pass) {                                                                                                 \
            const Type built = CPlotSettings(true).member;                                                             \
            const Type v = Varied<Type>(built, pass);                                                                  \
            return !(v == (pass == 1 ? built : Varied<Type>(built, 1))) && SettingCheck::check(v);                     \
        }};
#include "records/PlotSettings.inc"
    return rows;
}

// Every value of the preference set, as the checksum of its stored bytes.
std::map<QString, std::uint32_t> PrefSnapshot(const CPreferences& prefs)
{
    std::map<QString, std::uint32_t> sums;
    for (const CPrefValue* v : prefs.Values()) sums[v->Name()] = v->Checksum(0);
    return sums;
}

// The user's stored settings, one line per key or value.
QStringList StoredLines()
{
    CRegistryTree tree;
    EXPECT_TRUE(CRegistryStore(RegRoot::CurrentUser).Read(tree));
    return QString::fromUtf8(tree.Serialize(QStringLiteral("user"))).split(QLatin1Char('\n'));
}

} // namespace

// Opened by its Edit menu command and applied without a change, the Preferences
// leave every setting and every stored value as they were, with every
// setting of the table away from its factory value first (twice, so that a
// check box meets both states), with the document and without one. A
// control that OnInitDialog does not fill shows a value of its own, which OK
// then stores: the setting it belongs to is named.
TEST_F(DialogTest, PreferencesAppliedUnchangedKeepEverySettingAndStoredValue)
{
    const std::map<std::string, TableRow> table = PlotTable();
    for (const auto& [name, row] : table)
        for (int pass : {1, 2})
            ASSERT_TRUE(row.valid(pass)) << "setting " << name << ": Varied gives no valid value of pass " << pass;
    for (const bool withDocument : {true, false}) {
        for (const int pass : {1, 2}) {
            SCOPED_TRACE(std::string(withDocument ? "with the document" : "without a document") + ", pass " +
                         std::to_string(pass));
            OpenQuartz();
            for (const auto& [name, row] : table) row.vary(doc->plot, pass);
            ASSERT_TRUE(UpdateDiffraction(frame));
            // The set holds what the window shows (the places of its panes too).
            CWindowState window(false);
            frame->GetWindowState(window);
            prefs->SetFromRecords(&doc->plot, &window);
            prefs->SaveGroup(CQVPreferences::kSaveAllMask, true);
            if (!withDocument) SetMainWnd(nullptr);
            const CPlotSettings plot = doc->plot;
            const std::map<QString, std::uint32_t> values = PrefSnapshot(*prefs);
            const QStringList stored = StoredLines();

            bool applied = false;
            QTimer poll;
            poll.setInterval(10);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto* dialog = qobject_cast<CPreferencesDlg*>(QApplication::activeModalWidget());
                if (!dialog || applied) return;
                applied = true;
                QTest::mouseClick(dialog->ApplyButton(), Qt::LeftButton);
                if (dialog->isVisible()) dialog->reject();
            });
            poll.start();
            EXPECT_TRUE(FrameCommands::Handle(frame, Cmd::kPreferences));
            poll.stop();
            SetMainWnd(frame);
            ASSERT_TRUE(applied) << "Edit > Preferences opened no Preferences";
            EXPECT_TRUE(alerts->codes.empty()) << (alerts->codes.empty() ? std::string() : Said(0).toStdString());

            for (const auto& [name, row] : table)
                EXPECT_TRUE(row.same(plot, doc->plot))
                    << "setting " << name
                    << ": Preferences, applied unchanged, changed it (does OnInitDialog read it into its control?)";
            for (const auto& [name, sum] : PrefSnapshot(*prefs)) {
                const auto before = values.find(name);
                EXPECT_TRUE(before != values.end() && before->second == sum)
                    << "preference " << name.toStdString()
                    << ": Preferences, applied unchanged, changed it (does OnInitDialog read it into its control?)";
            }
            const QStringList after = StoredLines();
            for (const QString& line : after)
                EXPECT_TRUE(stored.contains(line))
                    << "stored after Preferences applied unchanged: " << line.toStdString();
            for (const QString& line : stored)
                EXPECT_TRUE(after.contains(line))
                    << "stored before Preferences applied unchanged: " << line.toStdString();
        }
    }
}

// A minimum d-spacing above the crystal's largest (that of {100} in quartz,
// whose 001 is absent) would leave the window empty: Apply refuses it, names
// the largest, and the dialog stays open on the value shown before; nothing
// is stored. Just below the largest, the {100} reflexions remain.
TEST_F(DialogTest, PreferencesRefuseADMinThatLeavesNoReflexion)
{
    OpenQuartz();
    prefs->DMin.Set(0.8f);
    doc->plot.dMin = 0.8f;
    doc->plot.restrictNumRefs = false;
    const double largest = double(doc->crystal.a) * std::sqrt(3.0) / 2.0;
    const QString largestText = QString::number(largest, 'f', 4);
    struct Case {
        double typed;
        bool refused;
    };
    for (const Case& c : {Case{50.0, true}, Case{largest + 0.01, true}, Case{largest - 0.01, false}}) {
        SCOPED_TRACE(c.typed);
        prefs->DMin.Set(0.8f);
        doc->plot.dMin = 0.8f;
        ASSERT_TRUE(UpdateDiffraction(frame));
        alerts->Clear();
        doc->SetModifiedFlag(false);
        const int count = doc->crystal.ReflexionCount();
        CPreferencesDlg dialog(frame);
        ShowActive(&dialog);
        const QString typed = QString::number(c.typed, 'f', 4);
        Type(dialog.DMinField(), typed);
        QTest::keyClick(dialog.DMinField(), Qt::Key_Return);
        if (!c.refused) {
            EXPECT_TRUE(alerts->codes.empty());
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_FLOAT_EQ(prefs->DMin.Get(), typed.toFloat());
            EXPECT_EQ(AllowedCount(), 6); // the six of {100}
            continue;
        }
        ASSERT_EQ(alerts->codes, std::vector<std::uint32_t>{22786u});
        EXPECT_TRUE(Said(0).contains(QStringLiteral("its largest is %1 Å").arg(largestText))) << Said(0).toStdString();
        EXPECT_TRUE(Said(0).contains(QStringLiteral("The previous value has been restored.")));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.DMinField()->text(), QStringLiteral("0.8"));
        EXPECT_TRUE(dialog.DMinField()->hasFocus());
        EXPECT_FLOAT_EQ(prefs->DMin.Get(), 0.8f);
        EXPECT_FLOAT_EQ(doc->plot.dMin, 0.8f);
        EXPECT_EQ(doc->crystal.ReflexionCount(), count);
        EXPECT_FALSE(doc->IsModified());
        // Corrected, it is applied.
        Type(dialog.DMinField(), QStringLiteral("1"));
        QTest::keyClick(dialog.DMinField(), Qt::Key_Return);
        EXPECT_EQ(alerts->codes.size(), 1u);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FLOAT_EQ(doc->plot.dMin, 1.0f);
        EXPECT_GT(AllowedCount(), 6);
    }
}

// With no window to check against, the value is stored; a crystal opened
// under it is told how to get its reflexions, without being asked to reload.
TEST_F(DialogTest, StoredDMinThatEmptiesACrystalSaysWhatToDo)
{
    SetMainWnd(nullptr);
    {
        CPreferencesDlg dialog;
        ShowActive(&dialog);
        Type(dialog.DMinField(), QStringLiteral("50"));
        QTest::keyClick(dialog.DMinField(), Qt::Key_Return);
        EXPECT_FALSE(dialog.isVisible());
    }
    SetMainWnd(frame);
    EXPECT_TRUE(alerts->codes.empty());
    EXPECT_FLOAT_EQ(prefs->DMin.Get(), 50.0f);
    // A new document takes its settings from the preferences.
    ASSERT_TRUE(doc->OnNewDocument());
    EXPECT_FLOAT_EQ(doc->plot.dMin, 50.0f);
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    ASSERT_EQ(alerts->codes, std::vector<std::uint32_t>{22741u});
    EXPECT_FALSE(Said(0).contains(QLatin1String("reload"))) << Said(0).toStdString();
    EXPECT_TRUE(Said(0).contains(QLatin1String("Apply generates the reflexions again at once")));
    // And so it does.
    alerts->Clear();
    CPreferencesDlg dialog(frame);
    ShowActive(&dialog);
    EXPECT_EQ(dialog.DMinField()->text(), QStringLiteral("50"));
    Type(dialog.DMinField(), QStringLiteral("1"));
    QTest::keyClick(dialog.DMinField(), Qt::Key_Return);
    EXPECT_TRUE(alerts->codes.empty());
    EXPECT_GT(AllowedCount(), 6);
    EXPECT_TRUE(frame->HasCrystalData());
    prefs->DMin.Set(0.5f);
}

TEST_F(DialogTest, PreferencesPicture)
{
    OpenQuartz();
    CPreferencesDlg dialog(frame);
    ShowActive(&dialog);
    QString tip;
    for (int id : {1950, 1951, 1952, 1953}) EXPECT_TRUE(dialog.GetToolTipString(unsigned(id), tip)) << id;
    SavePicture(&dialog, InFolder(QStringLiteral("Preferences.png")));
}

// ---- Set View Direction ----

namespace {

// Records "ChangeViewDir" as a window of the main frame sees it.
class ViewDirListener : public CQVReceiver<QWidget> {
public:
    using CQVReceiver<QWidget>::CQVReceiver;
    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override
    {
        if (QVMsgChangeViewDir.Matches(message)) {
            const auto* v = reinterpret_cast<const float*>(lParam);
            values = {v[0], v[1], v[2]};
            byVector = wParam != 0;
            ++count;
        }
        return 1;
    }
    std::array<float, 3> values{};
    bool byVector = false;
    int count = 0;
};

QStringList Captions(const CViewDirDlg& d)
{
    QStringList out;
    for (int i = 0; i < 4; ++i) out << d.Preset(i)->text();
    return out;
}

} // namespace

TEST_F(DialogTest, ViewDirectionOpensOnTheCrystalsDirection)
{
    OpenQuartz();
    doc->crystal.viewDirection = {1.0f, -2.0f, 0.5f};
    prefs->ViewDirByUVW.Set(false);
    CViewDirDlg dialog(frame);
    ShowActive(&dialog);
    EXPECT_EQ(dialog.Field(0)->text(), QStringLiteral("1.000"));
    EXPECT_EQ(dialog.Field(1)->text(), QStringLiteral("-2.000"));
    EXPECT_EQ(dialog.Field(2)->text(), QStringLiteral("0.500"));
    EXPECT_TRUE(dialog.NormalRadio()->isChecked());
    EXPECT_EQ(dialog.Heading(0)->text(), QStringLiteral("h"));
    EXPECT_TRUE(dialog.Field(0)->hasFocus());
    EXPECT_EQ(dialog.Field(0)->selectedText(), QStringLiteral("1.000"));
    ClickBox(dialog.VectorRadio());
    EXPECT_EQ(dialog.Heading(0)->text() + dialog.Heading(1)->text() + dialog.Heading(2)->text(), QStringLiteral("UVW"));
    EXPECT_EQ(Captions(dialog), (QStringList{"a", "b", "c", "[111]"}));
    // Each radio button carries its own tip, not its neighbour's.
    QString tip;
    ASSERT_TRUE(dialog.GetToolTipString(CViewDirDlg::kByVector, tip));
    EXPECT_EQ(tip, QStringLiteral("Specify a lattice vector"));
    ASSERT_TRUE(dialog.GetToolTipString(CViewDirDlg::kByNormal, tip));
    EXPECT_EQ(tip, QStringLiteral("Specify a plane normal"));
    ASSERT_TRUE(dialog.GetToolTipString(CViewDirDlg::kPresetC, tip));
    EXPECT_EQ(tip, QStringLiteral("View along the crystallographic z axis, [001]"));
    SavePicture(&dialog, InFolder(QStringLiteral("ViewDirection.png")));
}

TEST_F(DialogTest, ViewDirectionOkTurnsTheCrystal)
{
    OpenQuartz();
    prefs->ViewDirByUVW.Set(false);
    CViewDirDlg dialog(frame);
    ShowActive(&dialog);
    ClickBox(dialog.VectorRadio());
    Type(dialog.Field(0), QStringLiteral("1"));
    Type(dialog.Field(1), QStringLiteral("1"));
    Type(dialog.Field(2), QStringLiteral("0"));
    doc->SetModifiedFlag(false);
    QTest::keyClick(dialog.Field(2), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(prefs->ViewDirByUVW.Get());
    const Vector3& v = doc->crystal.viewDirection;
    EXPECT_NEAR(v[0] / v[1], 1.0f, 1e-4f);
    EXPECT_NEAR(v[2], 0.0f, 1e-4f);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(alerts->codes.empty());
}

TEST_F(DialogTest, ViewDirectionFieldsRefuseOutOfRangeIndices)
{
    OpenQuartz();
    const Vector3 before = doc->crystal.viewDirection;
    CViewDirDlg dialog(frame);
    ShowActive(&dialog);
    Type(dialog.Field(1), QStringLiteral("200000"));
    QTest::keyClick(dialog.Field(1), Qt::Key_Return);
    ASSERT_FALSE(alerts->codes.empty());
    EXPECT_EQ(alerts->codes.front(), 21181u);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(doc->crystal.viewDirection, before);
}

// Three zero indices name no direction: OK says so and the dialog stays
// open with the values for correction; nothing reaches the frame.
TEST_F(DialogTest, ViewDirectionOfZeroIsRefused)
{
    OpenQuartz();
    const Vector3 before = doc->crystal.viewDirection;
    prefs->ViewDirByUVW.Set(false);
    ViewDirListener listener(frame);
    CViewDirDlg dialog(frame);
    ShowActive(&dialog);
    ClickBox(dialog.VectorRadio());
    for (int i = 0; i < 3; ++i) Type(dialog.Field(i), QStringLiteral("0"));
    doc->SetModifiedFlag(false);
    auto* ok = qobject_cast<QAbstractButton*>(QVFindControl(&dialog, kIDOK));
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(alerts->codes, std::vector<std::uint32_t>{22784u});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.Field(0)->hasFocus());
    EXPECT_EQ(listener.count, 0);
    EXPECT_EQ(doc->crystal.viewDirection, before);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(prefs->ViewDirByUVW.Get());
    // Corrected, it is applied.
    Type(dialog.Field(2), QStringLiteral("1"));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(listener.count, 1);
    EXPECT_EQ(listener.values, (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(prefs->ViewDirByUVW.Get());
}

TEST_F(DialogTest, ViewDirectionMenuFillsTheFields)
{
    OpenQuartz();
    prefs->ViewDirByUVW.Set(true);
    CViewDirDlg dialog(frame);
    ShowActive(&dialog);
    // The menu of common directions holds the thirteen entries in its order.
    ASSERT_TRUE(dialog.MenuButton()->GetMenu());
    QMenu* popup = dialog.MenuButton()->GetMenu()->actions().front()->menu();
    ASSERT_TRUE(popup);
    QStringList texts;
    for (QAction* a : popup->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"N(1 0 0)", "N(0 1 0)", "N(0 0 1)", "-", "[1 0 0]", "[0 1 0]", "[0 0 1]", "-",
                                  "[0 1 1]", "[1 0 1]", "[1 1 0]", "-", "[1 1 1]"}));
    struct Case {
        unsigned command;
        float u, v, w;
        bool normal;
    };
    const Case cases[] = {
        {Cmd::kNormal010, 0, 1, 0, true}, {Cmd::kDirection110, 1, 1, 0, false}, {Cmd::kNormal111, 1, 1, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        QVPostMessage(&dialog, kMsgCommand, c.command, 0); // as the menu sends its choice
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog.Indices(), (std::array<float, 3>{c.u, c.v, c.w}));
        EXPECT_EQ(dialog.NormalRadio()->isChecked(), c.normal);
        EXPECT_EQ(dialog.Heading(2)->text(), c.normal ? QStringLiteral("l") : QStringLiteral("W"));
    }
    EXPECT_TRUE(dialog.isVisible()); // a menu choice only fills the fields
}

TEST_F(DialogTest, ViewDirectionPresetsAndTheAltKey)
{
    OpenQuartz();
    prefs->ViewDirByUVW.Set(true);
    auto dialog = std::make_unique<CViewDirDlg>(frame);
    ShowActive(dialog.get());
    // Holding Alt turns the presets into plane normals, captions and tips alike.
    QTest::keyPress(dialog->Field(0), Qt::Key_Alt, Qt::AltModifier);
    EXPECT_TRUE(dialog->IsAltDown());
    EXPECT_EQ(Captions(*dialog), (QStringList{"N(100)", "N(010)", "N(001)", "N(111)"}));
    QString tip;
    ASSERT_TRUE(dialog->GetToolTipString(CViewDirDlg::kPresetC, tip));
    EXPECT_EQ(tip, QStringLiteral("View along normal to lattice plane (001)"));
    QTest::keyRelease(dialog->Field(0), Qt::Key_Alt);
    EXPECT_FALSE(dialog->IsAltDown());
    EXPECT_EQ(Captions(*dialog), (QStringList{"a", "b", "c", "[111]"}));

    // Alt and a click on "c": N(001) applied and closed in one step.
    ViewDirListener listener(frame);
    QTest::mouseClick(dialog->Preset(2), Qt::LeftButton, Qt::AltModifier);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(listener.count, 1);
    EXPECT_EQ(listener.values, (std::array<float, 3>{0, 0, 1}));
    EXPECT_FALSE(listener.byVector);
    EXPECT_FALSE(prefs->ViewDirByUVW.Get());

    // Without Alt, "a" is the lattice vector [100].
    dialog = std::make_unique<CViewDirDlg>(frame);
    ShowActive(dialog.get());
    QTest::mouseClick(dialog->Preset(0), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(listener.count, 2);
    EXPECT_EQ(listener.values, (std::array<float, 3>{1, 0, 0}));
    EXPECT_TRUE(listener.byVector);
    EXPECT_TRUE(prefs->ViewDirByUVW.Get());
    const Vector3& v = doc->crystal.viewDirection;
    EXPECT_NEAR(v[1], 0.0f, 1e-5f);
    EXPECT_NEAR(v[2], 0.0f, 1e-5f);

    for (int id = CViewDirDlg::kPresetA; id <= CViewDirDlg::kPreset111; ++id) {
        float plain[3], normal[3], second[3];
        bool isNormal = true;
        ASSERT_TRUE(CUtils::GetViewDirectionPreset(CViewDirDlg::PresetCommand(id, false), plain, isNormal, second));
        EXPECT_FALSE(isNormal);
        ASSERT_TRUE(CUtils::GetViewDirectionPreset(CViewDirDlg::PresetCommand(id, true), normal, isNormal, second));
        EXPECT_TRUE(isNormal);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(plain[i], normal[i]);
    }
}

// ---- Replace ----

TEST_F(DialogTest, ReplaceAnswers)
{
    struct Case {
        const char* what;
        std::function<void(CReplaceDlg&)> act;
        int result;
    };
    const Case cases[] = {
        {"OK", [](CReplaceDlg& d) { QTest::mouseClick(d.OkButton(), Qt::LeftButton); }, 1},
        {"Enter", [](CReplaceDlg& d) { QTest::keyClick(&d, Qt::Key_Return); }, 1},
        {"new window", [](CReplaceDlg& d) { QTest::mouseClick(d.NewWindowButton(), Qt::LeftButton); }, 2001},
        {"Cancel", [](CReplaceDlg& d) { QTest::mouseClick(d.CancelButton(), Qt::LeftButton); }, 2},
        {"Escape", [](CReplaceDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 2},
        {"close box", [](CReplaceDlg& d) { d.close(); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CReplaceDlg dialog(CReplaceDlg::kReplacePicture, frame);
        bool acted = false;
        QTimer::singleShot(0, &dialog, [&] {
            if (!QTest::qWaitForWindowActive(&dialog)) return;
            EXPECT_EQ(dialog.Prompt()->text(), QStringLiteral("Replace the current background image in this window?"));
            EXPECT_TRUE(dialog.OkButton()->hasFocus());
            acted = true;
            c.act(dialog);
        });
        QTimer::singleShot(5000, &dialog, [&] { dialog.done(-1); }); // never hangs
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_TRUE(acted);
    }
    CReplaceDlg crystal;
    crystal.show();
    EXPECT_EQ(crystal.Prompt()->text(), QStringLiteral("Replace the current crystal data in this window?"));
    SavePicture(&crystal, InFolder(QStringLiteral("Replace.png")));
}

TEST_F(DialogTest, ReplaceComesToTheFront)
{
    QWidget other;
    ShowActive(&other);
    CReplaceDlg dialog(CReplaceDlg::kReplaceCrystal);
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(QApplication::activeWindow(), &dialog);
}

// ---- the frame's Edit commands ----

TEST_F(DialogTest, FrameOpensTheCrystalEditorAndThePreferences)
{
    FrameCommands::CommandState state;
    ASSERT_TRUE(FrameCommands::Update(frame, Cmd::kEditCrystal, state));
    EXPECT_FALSE(state.enabled); // no crystal yet
    ASSERT_TRUE(FrameCommands::Update(frame, Cmd::kPreferences, state));
    EXPECT_TRUE(state.enabled);
    OpenQuartz();
    ASSERT_TRUE(FrameCommands::Update(frame, Cmd::kEditCrystal, state));
    EXPECT_TRUE(state.enabled);

    for (unsigned id : {Cmd::kEditCrystal, Cmd::kPreferences}) {
        SCOPED_TRACE(id);
        QString opened;
        QTimer::singleShot(0, frame, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            opened = QString::fromLatin1(modal->metaObject()->className());
            static_cast<QDialog*>(modal)->reject();
        });
        EXPECT_TRUE(FrameCommands::Handle(frame, id));
        EXPECT_EQ(opened, id == Cmd::kEditCrystal ? QStringLiteral("CEditCrystal") : QStringLiteral("CPreferencesDlg"));
    }
}

TEST_F(DialogTest, ViewDirectionFollowsAltWhileAnotherWindowHoldsTheListener)
{
    OpenQuartz();
    // The imaging pane keeps its listener while a dialog it opened is in front.
    bool paneAlt = false, paneSwallows = false;
    const QUuid pane = CUtils::AddAltKeyListener(&paneAlt, &paneSwallows, frame);
    CViewDirDlg dialog(frame);
    ShowActive(&dialog);
    QTest::keyPress(dialog.Field(1), Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(Captions(dialog), (QStringList{"N(100)", "N(010)", "N(001)", "N(111)"}));
    QTest::keyRelease(dialog.Field(1), Qt::Key_Alt);
    EXPECT_EQ(Captions(dialog), (QStringList{"a", "b", "c", "[111]"}));
    CUtils::RemoveAltKeyListener(pane);
}
