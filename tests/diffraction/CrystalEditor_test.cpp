// The crystal editor: the occupancy text, the atom list's order, and the
// dialog driven with keys on a real window, down to the recomputed pattern.
#include "DiffractionFixture.h"

#include "AlertRecorder.h"

#include "diffraction/AtomsList.h"
#include "diffraction/EditCrystalDlg.h"
#include "diffraction/ImagingPane.h"
#include "crystallography/ReflexionGeneration.h"
#include "framework-core/Report.h"
#include "diffraction/SiteOccupancy.h"
#include "framework-core/Exception.h"
#include "framework-core/Utils.h"
#include "framework/Alert.h"
#include "toolkit/AlphaButton.h"
#include "toolkit/QVEdit.h"
#include "toolkit/SubEdit.h"
#include "resources/menus/CommandIds.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <random>

namespace {

CAtomType T(const char16_t* symbol) { return CAtomType(std::u16string_view(symbol)); }

struct OccCase {
    const char16_t* text;
    std::uint32_t error; // 0: accepted
    std::vector<std::pair<const char16_t*, float>> species;
};

std::uint32_t ParseError(const char16_t* text, std::vector<SiteSpecies>& out)
{
    try {
        out = ParseSiteOccupancy(text);
        return 0;
    } catch (const CQVException& e) {
        EXPECT_EQ(e.severity, 2u) << reinterpret_cast<const char*>(QString::fromStdU16String(text).toUtf8().data());
        return e.code;
    }
}

} // namespace

TEST(SiteOccupancy, TableOfTexts)
{
    const std::vector<OccCase> cases = {
        {u"Fe 0.5 Mn 0.5", 0, {{u"Fe", 0.5f}, {u"Mn", 0.5f}}},
        {u"Fe1/2 Mn1/2", 0, {{u"Fe", 0.5f}, {u"Mn", 0.5f}}},
        {u"  Mn 0.2 Fe 0.8  ", 0, {{u"Fe", 0.8f}, {u"Mn", 0.2f}}}, // largest first
        {u"Fe 0.5", 0, {{u"Fe", 0.5f}}},                           // a partly empty site
        {u"Fe", 0, {{u"Fe", 1.0f}}},                               // the whole site
        {u"Fe 0", 0, {{u"Fe", 1.0f}}},
        {u"Fe 0.5 Mn", 0, {{u"Fe", 0.5f}}}, // a trailing symbol is ignored
        {u"Fe 1/3 Mn 1/3 Co 1/3", 0, {{u"Fe", 1.0f / 3}, {u"Mn", 1.0f / 3}, {u"Co", 1.0f / 3}}},
        {u"Si .25 Al .75", 0, {{u"Al", 0.75f}, {u"Si", 0.25f}}},
        {u"Fe 0.6 Mn 0.6", CQVXSiteOccSumNotOne::kCode, {}},
        {u"Fe 2", CQVXSiteOccSumNotOne::kCode, {}},
        {u"", CQVXSiteOccInvalid::kCode, {}},
        {u"   ", CQVXSiteOccInvalid::kCode, {}},
        {u"0.5 Fe", CQVXSiteOccInvalid::kCode, {}}, // a number where a symbol belongs
        {u"Fe 0.5 0.3", CQVXSiteOccInvalid::kCode, {}},
        {u"Fe ./.", CQVXSiteOccInvalid::kCode, {}}, // not read as the whole site
        {u"Fe 1/0", CQVXSiteOccInvalid::kCode, {}},
        {u"Fe 0.5 Qq 0.5", CQVXSiteOccInvalid::kCode, {}}, // no such element
        {u"Qq", CQVXSiteOccInvalid::kCode, {}},
        {u"Fe 0.25 Mn 0.25 Co 0.25 Ni 0.25", CQVXSiteOccTooMany::kCode, {}}, // never dropped quietly
    };
    for (const OccCase& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.text).toStdString());
        std::vector<SiteSpecies> out;
        const std::uint32_t error = ParseError(c.text, out);
        EXPECT_EQ(error, c.error);
        if (error != 0 || c.error != 0) continue;
        ASSERT_EQ(out.size(), c.species.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].type, T(c.species[i].first)) << i;
            EXPECT_NEAR(out[i].occupancy, c.species[i].second, 1e-6f) << i;
            EXPECT_EQ(out[i].reserved, 0u);
        }
    }
}

TEST(SiteOccupancy, ShownTextReadsBackAsTheSameSpecies)
{
    const std::vector<SiteSpecies> species = {{T(u"Fe"), 0, 0.5f}, {T(u"O"), 0, 0.25f}, {T(u"Mn"), 0, 0.0f}};
    const std::u16string shown = FormatSiteOccupancy(species);
    EXPECT_EQ(shown, u"Fe 0.50  O  0.25"); // species without occupancy are not shown
    const std::vector<SiteSpecies> back = ParseSiteOccupancy(shown);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].type, T(u"Fe"));
    EXPECT_EQ(back[1].type, T(u"O"));
    EXPECT_FLOAT_EQ(back[1].occupancy, 0.25f);
}

TEST(AtomsList, EveryColumnSortsInOneTotalOrder)
{
    // Labels where one begins with the other compared as equal before.
    std::vector<CAtomsList::AtomRow> rows;
    const char16_t* labels[] = {u"O10", u"O1", u"O1", u"Si", u"O", u"Al2"};
    for (int i = 0; i < 6; ++i) {
        CAtomsList::AtomRow r;
        r.site = i;
        r.label = labels[i];
        r.x = float(i % 3) * 0.25f;
        r.use = i % 2 == 0;
        r.species = {{T(i % 2 ? u"O" : u"Si"), 0, i < 3 ? 1.0f : 0.5f}};
        rows.push_back(r);
    }
    for (int column = CAtomsList::kUse; column <= CAtomsList::kUiso; ++column) {
        SCOPED_TRACE(column);
        for (const auto& a : rows) {
            EXPECT_FALSE(CAtomsList::RowLess(a, a, column));
            for (const auto& b : rows) {
                if (a.site == b.site) continue;
                // Exactly one of two different rows comes first.
                EXPECT_NE(CAtomsList::RowLess(a, b, column), CAtomsList::RowLess(b, a, column));
                for (const auto& c : rows) {
                    if (CAtomsList::RowLess(a, b, column) && CAtomsList::RowLess(b, c, column)) {
                        EXPECT_TRUE(CAtomsList::RowLess(a, c, column));
                    }
                }
            }
        }
    }
    // The order by label does not depend on where the rows started.
    auto sorted = rows;
    std::sort(sorted.begin(), sorted.end(),
              [](auto& a, auto& b) { return CAtomsList::RowLess(a, b, CAtomsList::kSite); });
    std::vector<std::u16string> order;
    for (const auto& r : sorted) order.push_back(r.label);
    EXPECT_EQ(order, (std::vector<std::u16string>{u"Al2", u"O", u"O1", u"O1", u"O10", u"Si"}));
    std::mt19937 shuffle(7);
    for (int round = 0; round < 5; ++round) {
        auto again = rows;
        std::shuffle(again.begin(), again.end(), shuffle);
        std::sort(again.begin(), again.end(),
                  [](auto& a, auto& b) { return CAtomsList::RowLess(a, b, CAtomsList::kSite); });
        for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].site, sorted[i].site);
    }
}

namespace {

class EditCrystalTest : public DiffractionTest {
protected:
    void SetUp() override
    {
        DiffractionTest::SetUp();
        alerts.emplace();
        alerts->onAlert = [this](const CQVException& e) {
            if (showBoxes) ShowAlertBox(alerts->kinds.back(), e);
        };
        alerts->answerFor = [this](const AlertRecorder::Alert& a) {
            return a.code == declinedCode ? kAnswerSecond : kAnswerFirst;
        };
    }
    void TearDown() override
    {
        dialog.reset();
        alerts.reset();
        DiffractionTest::TearDown();
    }
    // The message and advice of the alert at `i`.
    QString Said(std::size_t i) const
    {
        return QString::fromStdU16String(alerts->messages.at(i) + u"\n" + alerts->advice.at(i));
    }

    void Open(const char* sample)
    {
        ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample(sample)), nullptr);
        alerts->Clear();
        Show();
    }
    void Show()
    {
        dialog = std::make_unique<CEditCrystal>(frame);
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }
    // Replaces the field's text by typing, as the user does.
    static void Type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    void ClickOk()
    {
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    std::vector<float> Intensities() const
    {
        std::vector<float> v;
        for (const auto& r : doc->crystal.reflexions) v.push_back(r.intensity);
        return v;
    }

    // The program's alert box, shown modally as the program shows it (it
    // takes the focus), and closed once it is up; then the window that was
    // active is again, as the window manager makes it.
    static void ShowAlertBox(int kind, const CQVException& e)
    {
        QWidget* active = QApplication::activeWindow();
        CQVAlert box;
        std::array<QString, 6> fields;
        for (int i = 0; i < 6; ++i) fields[std::size_t(i)] = QString::fromStdU16String(e.fields[std::size_t(i)]);
        box.SetAlert(kind, fields, QString());
        // Closed once it is up, or after five seconds: the test never hangs.
        QTimer::singleShot(0, &box, [&box] {
            if (QTest::qWaitForWindowActive(&box)) box.done(1);
        });
        QTimer::singleShot(5000, &box, [&box] { box.done(1); });
        box.DoModal();
        if (active) {
            active->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(active));
        }
    }
    static void Settle()
    {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // Opens the in-place editor on a row's occupancy, with two clicks as the user does.
    void EditOccupancy(int row)
    {
        CAtomsList* list = dialog->AtomList();
        const QPoint p = list->SubItemRect(row, CAtomsList::kOccupancy).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
        Settle();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
        Settle();
    }

    std::unique_ptr<CEditCrystal> dialog;
    std::optional<AlertRecorder> alerts; // while a test runs
    std::uint32_t declinedCode = 0;      // the question answered with its second button
    bool showBoxes = false;              // alerts also shown in the program's box
};

} // namespace

TEST_F(EditCrystalTest, OpensOnTheCrystalWithFocusInTheFirstField)
{
    Open("Quartz.qvdf");
    const CCrystal& c = doc->crystal;
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Edit Crystal"));
    EXPECT_EQ(dialog->CellField(0)->text(), QString::fromStdU16String(CUtils::Format(u"%.5f", double(c.a))));
    EXPECT_EQ(dialog->CellField(5)->text(), QString::fromStdU16String(CUtils::Format(u"%.3f", double(c.gamma))));
    EXPECT_TRUE(dialog->CellField(0)->hasFocus());
    EXPECT_EQ(dialog->CellField(0)->selectedText(), dialog->CellField(0)->text());
    // Quartz carries displacement values: all thirteen columns, one row per site.
    ASSERT_TRUE(c.applyDisplacementFactors);
    EXPECT_EQ(dialog->AtomList()->GetColumnCount(), 14); // with the list's own column 0
    EXPECT_EQ(dialog->AtomList()->GetItemCount(), c.SiteCount());
    QString site, occupancy;
    dialog->AtomList()->CellText(0, CAtomsList::kSite, false, site);
    dialog->AtomList()->CellText(0, CAtomsList::kOccupancy, false, occupancy);
    EXPECT_EQ(site.toStdU16String(), std::u16string(c.sites[0].label.text));
    EXPECT_TRUE(occupancy.startsWith(QString::fromStdU16String(c.sites[0].species[0].type.GetSymbol())));
    EXPECT_TRUE(dialog->OkButton()->isEnabled());
    QString tip;
    EXPECT_TRUE(dialog->GetToolTipString(CEditCrystal::kA, tip));
    EXPECT_TRUE(tip.contains(QStringLiteral("a axis")));
}

// A coordinate that reads as zero at the list's four decimals shows no sign.
TEST_F(EditCrystalTest, CoordinatesThatReadAsZeroShowNoSign)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    ASSERT_NE(frame->GetCrystal(), nullptr);
    CCrystal::SiteRec& site = frame->GetCrystal()->sites[0];
    site.x = -0.0f;
    site.y = -0.00002f;
    site.z = -0.00006f;
    Show();
    const struct {
        int column;
        const char* shown;
    } cases[] = {{CAtomsList::kX, "    0.0000"}, {CAtomsList::kY, "    0.0000"}, {CAtomsList::kZ, "   -0.0001"}};
    for (const auto& c : cases) {
        QString text;
        dialog->AtomList()->CellText(0, c.column, false, text);
        EXPECT_EQ(text.toStdString(), c.shown) << c.column;
    }
}

TEST_F(EditCrystalTest, CrystalWithoutDisplacementValuesShowsSixColumns)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    doc->crystal.applyDisplacementFactors = false;
    Show();
    EXPECT_EQ(dialog->AtomList()->GetColumnCount(), 7);
}

TEST_F(EditCrystalTest, NewCellIsWrittenAndThePatternRecomputed)
{
    Open("Quartz.qvdf");
    const float a = doc->crystal.a;
    const float dStar = doc->crystal.reflexions.back().dStar;
    const int count = doc->crystal.ReflexionCount();
    doc->SetModifiedFlag(false);
    Type(dialog->CellField(0), QStringLiteral("5.5"));
    Type(dialog->CellField(1), QStringLiteral("5.5"));
    ClickOk();
    EXPECT_TRUE(alerts->codes.empty());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FLOAT_EQ(doc->crystal.a, 5.5f);
    EXPECT_FLOAT_EQ(doc->crystal.b, 5.5f);
    EXPECT_NE(doc->crystal.a, a);
    EXPECT_NEAR(doc->crystal.aStar, 1.0f / (5.5f * std::sin(60.0f * float(kPi) / 180.0f)), 1e-5f);
    // A larger cell: more reflexions above the same d-spacing, and new d*.
    EXPECT_GT(doc->crystal.ReflexionCount(), count);
    EXPECT_NE(doc->crystal.reflexions.back().dStar, dStar);
    EXPECT_TRUE(doc->IsModified());
}

// A new cell whose list would exceed a million reflexions, the question
// answered No: the frame shows the reflexions it kept, worked out for the cell
// it names, and a banner line that says why; the recompute is not taken as
// done. Putting the old cell back makes the whole list again.
TEST_F(EditCrystalTest, DeclinedLargeListLeavesAPatternOfTheCellItNames)
{
    Open("Kyanite.qvdf");
    // The document's settings as the preferences dialog leaves them, and the
    // recompute it asks for.
    doc->plot.restrictNumRefs = false;
    doc->plot.dMin = 0.25f;
    ASSERT_TRUE(UpdateDiffraction(frame));
    const CCrystal& c = doc->crystal;
    const int count = c.ReflexionCount();
    ASSERT_GT(count, 50000);
    const float strongest = c.maxIntensity;
    QString original[3];
    for (int i = 0; i < 3; ++i) original[i] = dialog->CellField(i)->text();
    // The list is in d* order and every d* and view-frame vector is this cell's.
    const auto expectListOfTheCell = [&] {
        for (std::size_t i = 0; i < c.reflexions.size(); ++i) {
            const CCrystal::ReflexionRec& r = c.reflexions[i];
            const float h = float(r.h), k = float(r.k), l = float(r.l);
            ASSERT_EQ(r.dStar, CalcDStar(c.GStar, h, k, l)) << i;
            ASSERT_LT(r.dStar, 1.0f / 0.25f) << i;
            ASSERT_EQ(r.gz, Transform3(c.UGStar, {h, k, l})[2]) << i;
            if (i > 0) {
                ASSERT_LE(c.reflexions[i - 1].dStar, r.dStar) << i;
            }
        }
    };

    declinedCode = CQVXLotsOfRefs::kCode;
    const char* large[] = {"20", "22", "24"};
    for (int i = 0; i < 3; ++i) Type(dialog->CellField(i), QString::fromLatin1(large[i]));
    ClickOk();
    ASSERT_EQ(alerts->codes.size(), 1u);
    EXPECT_EQ(alerts->codes[0], CQVXLotsOfRefs::kCode);
    EXPECT_FLOAT_EQ(c.a, 20.0f);
    EXPECT_TRUE(c.changed);
    EXPECT_EQ(c.ReflexionCount(), count); // all inside the larger cell's sphere
    expectListOfTheCell();
    EXPECT_TRUE(frame->HasCrystalData());
    const QString line = frame->GetImagingPane()->GetSubtitle();
    EXPECT_TRUE(line.contains(QString::number(count))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("declined"))) << line.toStdString();

    alerts->Clear();
    Show();
    for (int i = 0; i < 3; ++i) Type(dialog->CellField(i), original[i]);
    ClickOk();
    EXPECT_TRUE(alerts->codes.empty());
    EXPECT_FALSE(c.changed);
    EXPECT_EQ(c.ReflexionCount(), count);
    ASSERT_GT(c.ReflexionCount(), 0);
    EXPECT_EQ(c.reflexions[0].h | c.reflexions[0].k | c.reflexions[0].l, 0); // the origin first
    expectListOfTheCell();
    EXPECT_NEAR(c.maxIntensity, strongest, 1e-3 * strongest);
    EXPECT_TRUE(frame->GetImagingPane()->GetSubtitle().isEmpty());
}

TEST_F(EditCrystalTest, CellWrittenOnlyWhenItMovesByMoreThanTheTolerance)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    // A view direction the new cell would turn to another orientation.
    doc->crystal.viewDirection = {1.0f, 2.0f, 3.0f};
    doc->crystal.UpdateOrientation(true);
    const float a = doc->crystal.a;
    struct Case {
        double delta;
        bool written;
    };
    for (const Case& c : {Case{0.000005, false}, Case{0.0001, true}}) {
        SCOPED_TRACE(c.delta);
        doc->crystal.viewDirection = {1.0f, 2.0f, 3.0f};
        const Matrix3 u = doc->crystal.U;
        doc->crystal.Rotate(10.0f, 0.0f, 0.0f); // an orientation of its own, away from the view direction's
        const Matrix3 turned = doc->crystal.U;
        ASSERT_NE(turned, u);
        Show();
        Type(dialog->CellField(0), QString::number(double(a) + c.delta, 'f', 6));
        ClickOk();
        EXPECT_TRUE(alerts->codes.empty());
        if (c.written) {
            EXPECT_NEAR(doc->crystal.a, a + c.delta, 1e-6);
            EXPECT_NE(doc->crystal.U, turned); // a new orientation from the view direction
        } else {
            EXPECT_EQ(doc->crystal.a, a);
            EXPECT_EQ(doc->crystal.U, turned);
        }
    }
}

TEST_F(EditCrystalTest, CellsWithoutVolumeAreRefusedAndNothingChanges)
{
    Open("Quartz.qvdf");
    const CCrystal before = doc->crystal;
    const std::vector<float> intensities = Intensities();
    struct Case {
        const char* alpha;
        const char* beta;
        const char* gamma;
        std::uint32_t alert;
    };
    const Case cases[] = {
        {"0", "90", "90", 22781},                                 // inside the field's range, but no cell
        {"90", "180", "90", 22781}, {"120", "120", "120", 22781}, // three angles in one plane
        {"90", "90", "360", 22781}, {"90", "90", "400", 21181},   // outside the field's range
        {"90", "90", "9x", 21182},                                // refused as it is typed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha + std::string(" ") + c.beta + " " + c.gamma);
        Show();
        alerts->Clear();
        Type(dialog->CellField(3), QString::fromLatin1(c.alpha));
        Type(dialog->CellField(4), QString::fromLatin1(c.beta));
        Type(dialog->CellField(5), QString::fromLatin1(c.gamma));
        // Enter commits the field and, when it takes the value, runs OK.
        if (c.alert != 21182) QTest::keyClick(dialog->CellField(5), Qt::Key_Return);
        QCoreApplication::processEvents();
        ASSERT_FALSE(alerts->codes.empty());
        EXPECT_EQ(alerts->codes.front(), c.alert);
        EXPECT_TRUE(dialog->isVisible());
        if (c.alert == 21181) {
            EXPECT_EQ(dialog->CellField(5)->text(),
                      QString::fromStdU16String(CUtils::Format(u"%.3f", double(before.gamma))));
        }
        EXPECT_EQ(doc->crystal.alpha, before.alpha);
        EXPECT_EQ(doc->crystal.beta, before.beta);
        EXPECT_EQ(doc->crystal.gamma, before.gamma);
        EXPECT_EQ(Intensities(), intensities);
        dialog->reject();
    }
    EXPECT_TRUE(CEditCrystal::IsValidCell({4.9f, 4.9f, 5.4f, 90.0f, 90.0f, 120.0f}));
    EXPECT_TRUE(CEditCrystal::IsValidCell({5.0f, 5.0f, 5.0f, 100.0f, 100.0f, 100.0f}));
    EXPECT_FALSE(CEditCrystal::IsValidCell({5.0f, 5.0f, 5.0f, 170.0f, 170.0f, 20.0f}));
}

TEST_F(EditCrystalTest, OccupancyEditsReachTheSitesOnlyAtOk)
{
    Open("Quartz.qvdf");
    CAtomsList* list = dialog->AtomList();
    const int row = 0;
    const int site = list->Rows()[row].site;
    const CCrystal::SiteRec original = doc->crystal.sites[std::size_t(site)];
    const std::vector<float> intensities = Intensities();

    // Refused texts are reported and leave the row as it was.
    for (const auto& [text, code] :
         std::vector<std::pair<QString, std::uint32_t>>{{QStringLiteral("Si 0.6 Ge 0.6"), 22765u},
                                                        {QStringLiteral("0.5 Si"), 22764u},
                                                        {QStringLiteral("Si 0.4 Ge 0.2 Ti 0.2 Al 0.2"), 22780u}}) {
        alerts->Clear();
        QString t = text;
        list->CellText(row, CAtomsList::kOccupancy, true, t);
        ASSERT_EQ(alerts->codes.size(), 1u) << text.toStdString();
        EXPECT_EQ(alerts->codes[0], code);
        EXPECT_EQ(list->Rows()[row].species.front().type, original.species[0].type);
    }
    alerts->Clear();
    QString text = QStringLiteral("Si 1/2 Ge 1/2");
    list->CellText(row, CAtomsList::kOccupancy, true, text);
    EXPECT_TRUE(alerts->codes.empty());
    QString shown;
    list->CellText(row, CAtomsList::kOccupancy, false, shown);
    EXPECT_EQ(shown, QStringLiteral("Si 0.50  Ge 0.50"));
    // Not yet in the crystal.
    EXPECT_EQ(doc->crystal.sites[std::size_t(site)].species[0].occupancy, original.species[0].occupancy);

    ClickOk();
    const CCrystal::SiteRec& edited = doc->crystal.sites[std::size_t(site)];
    EXPECT_EQ(edited.species[0].type, T(u"Si"));
    EXPECT_FLOAT_EQ(edited.species[0].occupancy, 0.5f);
    EXPECT_EQ(edited.species[1].type, T(u"Ge"));
    EXPECT_FLOAT_EQ(edited.species[1].occupancy, 0.5f);
    EXPECT_EQ(edited.species[2].type.Code(), CAtomType::kNone);
    EXPECT_EQ(edited.species[2].occupancy, 0.0f);
    // Germanium scatters more: the same reflexions, other intensities.
    EXPECT_EQ(Intensities().size(), intensities.size());
    EXPECT_NE(Intensities(), intensities);
}

TEST_F(EditCrystalTest, UseBoxAndCancel)
{
    Open("Quartz.qvdf");
    CAtomsList* list = dialog->AtomList();
    const int site = list->Rows()[0].site;
    ASSERT_TRUE(doc->crystal.sites[std::size_t(site)].included);
    std::uint32_t value = 0;
    list->CellCheckValue(0, CAtomsList::kUse, true, &value);
    QString text = QStringLiteral("Ge");
    list->CellText(0, CAtomsList::kOccupancy, true, text);
    Type(dialog->CellField(2), QStringLiteral("7"));
    const float c = doc->crystal.c;
    dialog->reject();
    EXPECT_TRUE(doc->crystal.sites[std::size_t(site)].included);
    EXPECT_NE(doc->crystal.sites[std::size_t(site)].species[0].type, T(u"Ge"));
    EXPECT_EQ(doc->crystal.c, c);

    Show();
    list = dialog->AtomList();
    list->CellCheckValue(0, CAtomsList::kUse, true, &value);
    const std::vector<float> intensities = Intensities();
    ClickOk();
    EXPECT_FALSE(doc->crystal.sites[std::size_t(site)].included);
    EXPECT_NE(Intensities(), intensities);
}

TEST_F(EditCrystalTest, SortingKeepsEachRowOnItsSite)
{
    Open("Quartz.qvdf");
    CAtomsList* list = dialog->AtomList();
    ASSERT_GE(list->GetItemCount(), 2);
    list->SortByColumn(CAtomsList::kSite, false);
    const int lastSite = list->Rows()[0].site;
    QString text = QStringLiteral("Ge");
    list->CellText(0, CAtomsList::kOccupancy, true, text);
    ClickOk();
    EXPECT_EQ(doc->crystal.sites[std::size_t(lastSite)].species[0].type, T(u"Ge"));
}

TEST_F(EditCrystalTest, WithoutSitesOkIsDisabled)
{
    Show(); // the window holds no crystal
    EXPECT_EQ(dialog->AtomList()->GetItemCount(), 0);
    EXPECT_FALSE(dialog->OkButton()->isEnabled());
}

TEST_F(EditCrystalTest, Picture)
{
    Open("Quartz.qvdf");
    dialog->resize(640, 440);
    QCoreApplication::processEvents();
    const QImage image = dialog->grab().toImage();
    EXPECT_FALSE(image.isNull());
    image.save(InFolder(QStringLiteral("EditCrystal.png")));
}

TEST_F(EditCrystalTest, OccupancyEditedInPlaceWithEnterAndEscape)
{
    Open("Quartz.qvdf");
    CAtomsList* list = dialog->AtomList();
    struct Case {
        const char* typed;
        Qt::Key key;
        std::uint32_t alert;
        const char* shown; // the cell afterwards
    };
    const Case cases[] = {
        {"Si 0.75 Ge 0.25", Qt::Key_Return, 0, "Si 0.75  Ge 0.25"},
        {"Si 0.9 Ge 0.9", Qt::Key_Return, 22765, "Si 0.75  Ge 0.25"}, // refused: the last species stay
        {"Ge", Qt::Key_Escape, 0, "Si 0.75  Ge 0.25"},                // abandoned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        alerts->Clear();
        EditOccupancy(0);
        ASSERT_TRUE(list->IsEditing());
        list->Editor()->setText(QString::fromLatin1(c.typed));
        QTest::keyClick(list->Editor(), c.key);
        Settle();
        EXPECT_FALSE(list->IsEditing());
        // The keys that end an edit do not also close the dialog.
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(alerts->codes.size(), c.alert ? 1u : 0u);
        if (!alerts->codes.empty()) {
            EXPECT_EQ(alerts->codes[0], c.alert);
        }
        QString shown;
        list->CellText(0, CAtomsList::kOccupancy, false, shown);
        EXPECT_EQ(shown, QString::fromLatin1(c.shown));
    }
}

// With the program's alert box, which takes the focus from the cell's
// editor, a refused text is reported once, in words that say what is wrong;
// a site that is less than full is accepted.
TEST_F(EditCrystalTest, RefusedOccupancyIsReportedOnceAndTruly)
{
    Open("Quartz.qvdf");
    showBoxes = true;
    CAtomsList* list = dialog->AtomList();
    struct Case {
        const char* typed;
        std::uint32_t alert;
        const char* shown; // the cell afterwards
    };
    const Case cases[] = {
        {"Si 0.6 Ge 0.6", 22765, "Si 1.00"},
        {"0.5 Si", 22764, "Si 1.00"},
        {"Si 0.5 Ge 0.25", 0, "Si 0.50  Ge 0.25"}, // three quarters full
        {"Si 0.7 Ge 0.7", 22765, "Si 0.50  Ge 0.25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        alerts->Clear();
        EditOccupancy(0);
        ASSERT_TRUE(list->IsEditing());
        list->Editor()->setText(QString::fromLatin1(c.typed));
        QTest::keyClick(list->Editor(), Qt::Key_Return);
        Settle();
        EXPECT_FALSE(list->IsEditing());
        EXPECT_TRUE(dialog->isVisible());
        ASSERT_EQ(alerts->codes.size(), c.alert ? 1u : 0u);
        QString shown;
        list->CellText(0, CAtomsList::kOccupancy, false, shown);
        EXPECT_EQ(shown, QString::fromLatin1(c.shown));
        if (c.alert == 0) continue;
        EXPECT_EQ(alerts->codes[0], c.alert);
        if (c.alert == 22765) {
            EXPECT_EQ(Said(0), QStringLiteral("Invalid site occupancy.\nThe site occupancy ratios you entered "
                                              "add up to more than 1.0. A site may be partly empty, but not "
                                              "more than full: please correct your entry."));
        }
    }
}

TEST_F(EditCrystalTest, HelpButtonAsksTheMainWindowForHelp)
{
    Open("Quartz.qvdf");
    // Stands in for the main window and records the commands it is sent.
    class Recorder : public CQVReceiver<QWidget> {
    public:
        QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam) override
        {
            if (message == kMsgCommand) commands.push_back(unsigned(wParam & 0xFFFF));
            return 1;
        }
        std::vector<unsigned> commands;
    } main;
    SetMainWnd(&main);
    QTest::mouseClick(dialog->HelpButton(), Qt::LeftButton);
    QTest::keyClick(dialog->CellField(0), Qt::Key_F1);
    QCoreApplication::processEvents();
    SetMainWnd(frame);
    EXPECT_EQ(main.commands, (std::vector<unsigned>{Cmd::kHelpEditCrystal, Cmd::kHelpEditCrystal}));
    EXPECT_TRUE(dialog->isVisible());
}
