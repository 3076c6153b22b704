// The data listing and export listing dialogs: the rows against the
// reflexion list, the absent kinds the check boxes add, sorting by every
// column, the phase rule, the saved file line by line, and the sort order
// of an exported listing.
#include "DialogTestSupport.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "diffraction/DataList.h"
#include "diffraction/DataListingDlg.h"
#include "diffraction/ExportListingDlg.h"
#include "framework/AppPreferences.h"

namespace {

// Takes any argument list but passes it straight to snprintf, so each argument must already have
// the type its format letter names; hence the long(...) and double(...) casts at the calls. Text
// beyond 255 characters is cut; a full listing row takes 103 with its carriage return.
std::string Printf(const char* format, auto... args)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// The key a column sorts by, from the reflexion itself.
double Key(const CCrystal::ReflexionRec& r, int number, int column, float maxIntensity)
{
    // Widened to double so that the hypot below runs in double and is rounded to float once, at
    // the end.
    const double re = r.fReal, im = r.fImag;
    switch (column) {
    case 1: return number;
    case 2: return r.h;
    case 3: return r.k;
    case 4: return r.l;
    case 5:
    // Sorting by d goes by d* as well. As d = 1/d*, ascending on column 5 puts the largest d
    // first.
    case 6: return r.dStar;
    case 7: return re;
    case 8: return im;
    // Two magnitudes that differ only beyond float precision count as a tie in the table. A double
    // key here would see them as out of order where the rows rightly kept their number order.
    case 9: return float(std::hypot(re, im)); // the table keeps floats
    case 10: return CDataList::PhaseDegrees(r.fReal, r.fImag);
    case 11: return float(r.intensity / maxIntensity);
    default: return 0;
    }
}

} // namespace

// Prepares the crystal and the preferences before a test builds its dialog, so a dialog opens with
// the absence boxes clear and rows of status 2 alone.
class DataListingTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // Mark some allowed reflexions as absences of each kind, so that
        // every kind is present.
        CCrystal* c = frame->GetCrystal();
        // Counts the reflexions found with status 2, whatever they become. Of each seven, those at
        // 1, 3 and 5 turn into status 3, 4 and 5 and the other four stay allowed, so six allowed
        // reflexions are enough to get every kind.
        int n = 0;
        for (CCrystal::ReflexionRec& r : c->reflexions) {
            if (r.status != 2) continue;
            if (n % 7 == 1) r.status = 3;
            else if (n % 7 == 3) r.status = 4;
            else if (n % 7 == 5) r.status = 5;
            ++n;
        }
        if (auto prefs = CPreferences::Get()) {
            prefs->ShowLatticeAbsences.Set(false);
            prefs->ShowSpacegroupAbsences.Set(false);
            prefs->ShowOtherAbsences.Set(false);
        }
    }
    // The reflexions of the statuses, in list order.
    std::vector<const CCrystal::ReflexionRec*> Listed(std::initializer_list<int> statuses)
    {
        // The pointers lead into the crystal's own list, so they hold while that list is not
        // resized; the tests change records in place only.
        std::vector<const CCrystal::ReflexionRec*> out;
        // One walk over the crystal keeps its order, so {2, 5} gives the two kinds interleaved as
        // they stand there, not one group after the other.
        for (const CCrystal::ReflexionRec& r : frame->GetCrystal()->reflexions)
            if (std::find(statuses.begin(), statuses.end(), r.status) != statuses.end()) out.push_back(&r);
        return out;
    }
};

TEST(DataListPhase, QuadrantsAndRounding)
{
    // Phases lie from 0 up to but not including 360 and are rounded to two decimals: (2, 1) is
    // 26.565 degrees and becomes 26.57. The origin has no direction, and the rule gives it 270.
    const struct {
        float re, im, phase;
    } cases[] = {
        {1, 0, 0},      {-1, 0, 180},      {0, 1, 90},   {0, -1, 270},  {0, 0, 270},    {1, 1, 45},
        {-1, 1, 135},   {-1, -1, 225},     {1, -1, 315}, {1, 1e-7f, 0}, {1, -1e-7f, 0}, // 359.99999 rounds to 360, then 0
        {2, 1, 26.57f}, {-2, -1, 206.57f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(CDataList::PhaseDegrees(c.re, c.im), c.phase) << c.re << " " << c.im;
}

TEST_F(DataListingTest, RowsFollowTheCheckBoxes)
{
    CDataListing dialog(frame);
    Open(dialog);
    EXPECT_EQ(dialog.focusWidget(), dialog.SaveButton());
    struct Case {
        bool lattice, spacegroup, other;
        std::initializer_list<int> statuses;
    };
    // Status 2 is in every set, since the boxes add rows and take none of the allowed ones away.
    // One dialog goes through all the cases, so clearing a box is tested too: the third case must
    // drop the status 3 rows of the second.
    const Case cases[] = {
        {false, false, false, {2}},   {true, false, false, {2, 3}},     {false, true, false, {2, 4}},
        {false, false, true, {2, 5}}, {true, true, true, {2, 3, 4, 5}},
    };
    const float imax = frame->GetCrystal()->maxIntensity;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lattice) + std::to_string(c.spacegroup) + std::to_string(c.other));
        // Qt signals a toggle only when the state changes. If the boxes are clear already, the
        // first case therefore checks the rows as the dialog opened with them.
        dialog.Check(CDataListing::kLatticeType)->setChecked(c.lattice);
        dialog.Check(CDataListing::kSpacegroup)->setChecked(c.spacegroup);
        dialog.Check(CDataListing::kOther)->setChecked(c.other);
        const auto expected = Listed(c.statuses);
        const CDataList* list = dialog.List();
        // Stops the test on a mismatch, because the loop below indexes the rows by the expected
        // count.
        ASSERT_EQ(list->rows.size(), expected.size());
        EXPECT_EQ(list->GetItemCount(), int(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const CDataList::Row& row = list->rows[i];
            const CCrystal::ReflexionRec& r = *expected[i];
            // Compares addresses: a row must point at the crystal's own record, not at a copy with
            // equal values.
            ASSERT_EQ(row.source, &r);
            EXPECT_EQ(row.number, int(i) + 1); // numbered without gaps
            // The kind of absence shows as a prefix in the number column: a status 3 reflexion in
            // row 12 reads "x 12", an allowed one just "12".
            const char* mark = r.status == 3 ? "x " : r.status == 4 ? "- " : r.status == 5 ? "o " : "";
            EXPECT_EQ(list->CellString(int(i), 1).toStdString(), mark + std::to_string(i + 1));
            EXPECT_EQ(list->CellString(int(i), 5).toStdString(), Printf("%.4f", 1.0 / r.dStar));
            EXPECT_EQ(list->CellString(int(i), 6).toStdString(), Printf("%.5f", double(r.dStar)));
            if (r.status == 2) {
                EXPECT_EQ(list->CellString(int(i), 7).toStdString(), Printf("%.3e", double(r.fReal)));
                // The trip through float repeats the precision the table keeps, so that the last
                // printed digit rounds the same way.
                EXPECT_EQ(list->CellString(int(i), 9).toStdString(),
                          Printf("%.3e", double(float(std::hypot(double(r.fReal), double(r.fImag))))));
                EXPECT_EQ(list->CellString(int(i), 11).toStdString(),
                          Printf("%.3f%%", double(r.intensity / imax) * 100.0));
            } else {
                // An absence still shows d and d*, but its cells from F(Re) to I/Imax stay blank.
                for (int col = 7; col <= 11; ++col) EXPECT_TRUE(list->CellString(int(i), col).isEmpty()) << col;
            }
        }
    }
}

TEST_F(DataListingTest, EveryColumnSortsStablyBothWays)
{
    CDataListing dialog(frame);
    Open(dialog);
    // Brings in rows whose columns 7 to 11 are blank. Key reads their reflexions all the same, so
    // they must sort by the values behind the empty cells.
    dialog.Check(CDataListing::kOther)->setChecked(true);
    CDataList* list = dialog.List();
    const float imax = frame->GetCrystal()->maxIntensity;
    for (int column = 1; column <= 11; ++column) {
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(std::to_string(column) + (ascending ? " up" : " down"));
            // Back to number order before each sort; otherwise ties would keep the order of the
            // previous column and could not be checked by number.
            list->SortByColumn(1, true);
            list->SortByColumn(column, ascending);
            for (std::size_t i = 1; i < list->rows.size(); ++i) {
                const CDataList::Row& a = list->rows[i - 1];
                const CDataList::Row& b = list->rows[i];
                const double ka = Key(*a.source, a.number, column, imax), kb = Key(*b.source, b.number, column, imax);
                if (ascending) {
                    ASSERT_LE(ka, kb) << i;
                } else {
                    ASSERT_GE(ka, kb) << i;
                }
                // Ties keep the order they had (by number here).
                if (ka == kb) {
                    // This holds for descending order too, so reversing an ascending result would
                    // fail: keys 5, 5, 7 in rows 1, 2, 3 must come out as 3, 1, 2 and not 3, 2, 1.
                    ASSERT_LT(a.number, b.number) << i;
                }
            }
        }
    }
    // A header click sorts by its column; a second click turns the order round.
    list->SortByColumn(1, true);
    list->OnColumnClick(6);
    // The direction of the first click is recorded, not prescribed; what counts is that the second
    // click gives the opposite.
    const bool up = list->rows.front().dStar < list->rows.back().dStar;
    // With equal ends both comparisons would be false, and the check after the second click would
    // pass without proving anything.
    EXPECT_NE(list->rows.front().dStar, list->rows.back().dStar);
    list->OnColumnClick(6);
    EXPECT_EQ(list->rows.front().dStar > list->rows.back().dStar, up);
}

TEST_F(DataListingTest, SaveWritesTheRowsAsShown)
{
    doc->SetTitle(QStringLiteral("Quartz.qvdf"));
    CDataListing dialog(frame);
    QString suggested;
    const QString path = InFolder(QStringLiteral("listing.txt"));
    // The prompt stands in for the file dialog and outlives this test unless reset. It captures
    // locals by reference, so it is cleared right after the click, ahead of the assertions that
    // can leave the test early.
    CDataListing::SavePathPrompt() = [&](QWidget*, const QString& name) {
        suggested = name;
        return path;
    };
    Open(dialog);
    dialog.Check(CDataListing::kSpacegroup)->setChecked(true);
    // Puts the rows out of number order, so the file must follow the order on screen while each
    // line keeps its row's own number.
    dialog.List()->SortByColumn(CDataList::kIntensity, false);
    ClickOK(&dialog);
    CDataListing::SavePathPrompt() = nullptr;
    EXPECT_EQ(suggested, QStringLiteral("Quartz Listing"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(alerts->codes.empty());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Lines end in "\r\n". Splitting at '\n' leaves the '\r' on each piece, which is why every
    // expected line has one added, and a final line end gives an empty last piece.
    const QList<QByteArray> lines = file.readAll().split('\n');
    // As wide as a full row: 8 for the number, 12 for the indices, 9 and 10 for d and d*, 39 for
    // the three F columns, 13 for the phase and 11 for the percentage make 102.
    const std::string rule(102, '-');
    // The banner names the crystal; the table follows the second rule.
    int i = 0;
    bool titled = false;
    while (i < lines.size() && lines[i] != QByteArray::fromStdString(rule + "\r")) {
        titled = titled || lines[i].contains("Diffraction data for Quartz");
        ++i;
    }
    EXPECT_TRUE(titled);
    // Guards the two reads below, and fails as well when the loop ran to the end without meeting a
    // rule.
    ASSERT_LT(i + 2, lines.size());
    EXPECT_EQ(lines[i + 1].toStdString(),
              "ref no.    h   k   l   d [A]   d* [1/A]      F(Re)       F(Im)         |F|      Phase [deg]     I/Imax\r");
    EXPECT_EQ(lines[i + 2].toStdString(), rule + "\r");
    i += 3;
    const std::vector<CDataList::Row>& rows = dialog.List()->rows;
    for (const CDataList::Row& row : rows) {
        ASSERT_LT(i, lines.size());
        const CCrystal::ReflexionRec& r = *row.source;
        const double d = 1.0 / r.dStar;
        std::string expected;
        // An absence's line ends after d*, at 39 characters, with no padding for the missing
        // columns.
        if (r.status == 2)
            expected = Printf("[%5ld] %4d%4d%4d %8.4f  %8.5f %12.4e %12.4e %12.4e     %8.2f   %7.3f%%",
                              long(row.number), r.h, r.k, r.l, d, double(r.dStar), double(r.fReal), double(r.fImag),
                              double(float(std::hypot(double(r.fReal), double(r.fImag)))),
                              double(CDataList::PhaseDegrees(r.fReal, r.fImag)),
                              double(r.intensity / frame->GetCrystal()->maxIntensity) * 100.0);
        else expected = Printf("[%5ld] %4d%4d%4d %8.4f  %8.5f", long(row.number), r.h, r.k, r.l, d, double(r.dStar));
        EXPECT_EQ(lines[i].toStdString(), expected + "\r") << i;
        ++i;
    }
    // Nothing may follow the last row but the empty piece left by the final line end.
    EXPECT_TRUE(i == lines.size() || (i == lines.size() - 1 && lines[i].isEmpty()));
}

TEST_F(DataListingTest, AZeroIsListedWithoutASign)
{
    // The engine leaves F = -0 in places (the imaginary part of many of a
    // centrosymmetric crystal's reflexions); a tiny negative part is no zero.
    const struct {
        // Negative zero compares equal to zero, yet printf writes it as "-0.000e+00", so the sign
        // has to be removed on purpose. The value -1e-30 must keep its sign in F(Im), although its
        // phase rounds to 360 and so becomes 0.
        float re, im;
        const char* cells[4]; // F(Re), F(Im), |F|, phase
    } cases[] = {
        {5.0f, -0.0f, {"5.000e+00", "0.000e+00", "5.000e+00", "0.00"}},
        {-0.0f, -2.5f, {"0.000e+00", "-2.500e+00", "2.500e+00", "270.00"}},
        {-0.0f, -0.0f, {"0.000e+00", "0.000e+00", "0.000e+00", "270.00"}},
        {3.0f, -1e-30f, {"3.000e+00", "-1.000e-30", "3.000e+00", "0.00"}},
    };
    std::vector<CCrystal::ReflexionRec*> changed;
    for (CCrystal::ReflexionRec& r : frame->GetCrystal()->reflexions) {
        // The number of records changed so far is both the index of the next case and the stop
        // condition. This runs before the dialog is built, so the listing is made from the new
        // values.
        if (changed.size() == std::size(cases)) break;
        if (r.status != 2) continue;
        r.fReal = cases[changed.size()].re;
        r.fImag = cases[changed.size()].im;
        changed.push_back(&r);
    }
    ASSERT_EQ(changed.size(), std::size(cases));

    doc->SetTitle(QStringLiteral("Quartz.qvdf"));
    const QString path = InFolder(QStringLiteral("zeros.txt"));
    CDataListing::SavePathPrompt() = [&](QWidget*, const QString&) { return path; };
    CDataListing dialog(frame);
    Open(dialog);
    const CDataList* list = dialog.List();
    std::map<const CCrystal::ReflexionRec*, int> rowOf;
    for (std::size_t i = 0; i < list->rows.size(); ++i) rowOf[list->rows[i].source] = int(i);
    std::vector<std::string> lines; // the saved lines of the changed rows
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(c);
        // Needed before the lookup below, as operator[] would quietly add a missing key with row
        // 0.
        ASSERT_TRUE(rowOf.count(changed[c]));
        const int row = rowOf[changed[c]];
        for (int column = CDataList::kFRe; column <= CDataList::kPhase; ++column)
            EXPECT_EQ(list->CellString(row, column).toStdString(), cases[c].cells[column - CDataList::kFRe]) << column;
        const CCrystal::ReflexionRec& r = *changed[c];
        // The expected numbers are read back from the cell texts, so a zero comes out positive.
        // Three decimals are enough for the saved line's four, since values such as 2.5 have no
        // further digits. The number is row + 1 because the list has not been sorted.
        lines.push_back(Printf("[%5ld] %4d%4d%4d %8.4f  %8.5f %12.4e %12.4e %12.4e     %8.2f   %7.3f%%\r", long(row + 1),
                               r.h, r.k, r.l, 1.0 / r.dStar, double(r.dStar), std::atof(cases[c].cells[0]),
                               std::atof(cases[c].cells[1]), std::atof(cases[c].cells[2]), std::atof(cases[c].cells[3]),
                               double(r.intensity / frame->GetCrystal()->maxIntensity) * 100.0));
    }
    ClickOK(&dialog);
    CDataListing::SavePathPrompt() = nullptr;
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    for (const std::string& line : lines) EXPECT_TRUE(saved.contains(QByteArray::fromStdString(line))) << line;
    EXPECT_FALSE(saved.contains("-0.0000e+00"));
}

TEST_F(DataListingTest, SaveThatFailsKeepsTheDialogOpen)
{
    CDataListing dialog(frame);
    // The folder does not exist, so the file cannot be created. That must raise one alert and
    // leave the dialog open for another try.
    CDataListing::SavePathPrompt() = [&](QWidget*, const QString&) {
        return InFolder(QStringLiteral("no-such-folder/listing.txt"));
    };
    Open(dialog);
    ClickOK(&dialog);
    ASSERT_EQ(alerts->codes.size(), 1u);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);

    // Cancelling the file dialog does nothing.
    alerts->Clear();
    // An empty path is what the prompt returns on cancel; it must neither raise an alert nor close
    // the dialog.
    CDataListing::SavePathPrompt() = [](QWidget*, const QString&) { return QString(); };
    ClickOK(&dialog);
    EXPECT_TRUE(alerts->codes.empty());
    EXPECT_TRUE(dialog.isVisible());
    CDataListing::SavePathPrompt() = nullptr;
}

TEST_F(DataListingTest, NothingToListDisablesSave)
{
    // Moves the remaining allowed reflexions to status 5, so with the boxes clear no row is left
    // until the kOther box brings them back.
    for (CCrystal::ReflexionRec& r : frame->GetCrystal()->reflexions)
        if (r.status == 2) r.status = 5;
    CDataListing dialog(frame);
    Open(dialog);
    EXPECT_TRUE(dialog.List()->rows.empty());
    EXPECT_FALSE(dialog.SaveButton()->isEnabled());
    EXPECT_FALSE(dialog.List()->isEnabled());
    dialog.Check(CDataListing::kOther)->setChecked(true);
    EXPECT_TRUE(dialog.SaveButton()->isEnabled());
}

TEST_F(DialogTest, ExportListingSortOrder)
{
    using Sort = QVTypes::ReflexionSortType;
    struct Case {
        Sort stored;
        int checked; // control id, 0: none
        int choose;  // control id clicked, 0: none
        Sort after;
    };
    // IntensityAscending has no radio button of its own: the dialog opens with none checked, and
    // OK without a choice stores Indices. Choosing intensity stores the descending order.
    const Case cases[] = {
        {Sort::Indices, CExportListing::kIndices, 0, Sort::Indices},
        {Sort::DSpacing, CExportListing::kDSpacing, 0, Sort::DSpacing},
        {Sort::IntensityDescending, CExportListing::kIntensity, 0, Sort::IntensityDescending},
        {Sort::IntensityAscending, 0, 0, Sort::Indices},
        {Sort::IntensityAscending, 0, CExportListing::kIntensity, Sort::IntensityDescending},
        {Sort::Indices, CExportListing::kIndices, CExportListing::kDSpacing, Sort::DSpacing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.stored)) + " " + std::to_string(c.choose));
        // Set before the dialog is built, so that its opening state can reflect the stored order.
        Plot().exportSortType = c.stored;
        CExportListing dialog(frame);
        Open(dialog);
        EXPECT_EQ(dialog.focusWidget(), dialog.Radio(CExportListing::kDSpacing));
        // A checked value of 0 matches none of the three ids, so all the buttons are then expected
        // to be clear.
        for (int id : {CExportListing::kDSpacing, CExportListing::kIntensity, CExportListing::kIndices})
            EXPECT_EQ(dialog.Radio(id)->isChecked(), id == c.checked) << id;
        if (c.choose) Click(&dialog, c.choose);
        ClickOK(&dialog);
        EXPECT_EQ(Plot().exportSortType, c.after);
    }
    // Cancel keeps the order.
    Plot().exportSortType = Sort::DSpacing;
    CExportListing dialog(frame);
    Open(dialog);
    // The choice differs from the stored order, so a dialog that stored it at the click, not at
    // OK, would fail below.
    Click(&dialog, CExportListing::kIntensity);
    dialog.reject();
    EXPECT_EQ(Plot().exportSortType, Sort::DSpacing);
}
