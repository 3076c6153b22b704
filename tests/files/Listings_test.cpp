// The reflexion listing, the zone-axis listing and their banner: every kind of
// line checked against the exact layout the listings use, and the numbers
// against values worked out here in double precision (d and d* from the cell,
// F from the structure, zone vectors from the metric).
// Test label: threads (the engine's OpenMP loops)
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "AlertRecorder.h"
#include "crystallography/Crystal.h"
#include "crystallography/Phase.h"
#include "framework-core/FileExceptions.h"
#include "files/FileTypes.h"
#include "files/ListingBanner.h"
#include "records/PlotSettings.h"
#include "crystallography/Recompute.h"
#include "files/ReflexionListing.h"
#include "framework-core/Report.h"
#include "crystallography/ScatteringFactors.h"
#include "TestFolder.h"
#include "framework-core/TextConvert.h"
#include "WriteFailures.h"
#include "files/ZPCrystalFile.h"
#include "ZPVersion.h"
#include "files/ZoneAxisListing.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPiD = 3.14159265358979323846;

// ------------------------------------------------------------ helpers

class TempFolder {
public:
    TempFolder()
    {
        dir_ = MakeTestFolder("listings");
        // EXPECT, because the fatal ASSERT macros return from the function and cannot be used in a
        // constructor. A test goes on after this failure.
        EXPECT_FALSE(dir_.empty());
    }
    ~TempFolder() { fs::remove_all(dir_); }
    fs::path operator/(const std::string& name) const { return dir_ / name; }

private:
    fs::path dir_;
};

std::string ReadAll(const fs::path& path)
{
    // Binary mode hands over the CR LF pairs as they were written, which SplitCrLf goes on to
    // check.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a listing; every line must end with CR LF.
std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Traced on "A\r\nB\r\n": start 0 finds the line feed at 2 and stores the single character
    // before the CR, then start becomes 3 and the second line follows. A blank line is stored as
    // an empty string, and empty text gives no lines.
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        EXPECT_NE(lf, std::string::npos) << "the listing does not end with a line end";
        // EXPECT does not leave the function. Without this break, npos + 1 would wrap start round
        // to 0 and the loop would run for ever.
        if (lf == std::string::npos) break;
        EXPECT_TRUE(lf > start && text[lf - 1] == '\r') << "line without CR: " << text.substr(start, lf - start);
        // The lf > start test comes first because on an empty line text[lf - 1] would be the
        // previous line's line feed, or lie before the text when lf is 0. A line without CR is
        // reported above but still kept whole.
        const std::size_t end = lf > start && text[lf - 1] == '\r' ? lf - 1 : lf;
        EXPECT_EQ(text.substr(start, end - start).find('\r'), std::string::npos);
        lines.push_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

// The lines of a listing file that one file object exported the crystal
// into twice.
template <class Listing>
std::vector<std::string> ExportTwice(const CCrystal& c)
{
    TempFolder dir;
    const CPlotSettings settings(true);
    // One object has to serve both exports, since the callers count whether the banner is written
    // per object or per export.
    Listing file;
    EXPECT_TRUE(file.Open(Utf8ToUtf16((dir / "twice.txt").string()), CFile::modeCreate | CFile::modeWrite));
    EXPECT_TRUE(file.Export(&c, &settings, nullptr, 0));
    EXPECT_TRUE(file.Export(&c, &settings, nullptr, 0));
    // The file is closed before it is read back, so that nothing is still held in the writer.
    file.Close();
    return SplitCrLf(ReadAll(dir / "twice.txt"));
}

// The attribute stands on a separate declaration, where the compiler accepts it. It makes the
// compiler check the arguments from the second on against the printf pattern.
std::string Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Print(const char* format, ...)
{
    // vsnprintf cuts text longer than 511 characters instead of overrunning the buffer. Lines of
    // these listings are far shorter; a longer format would need a larger buffer, or comparisons
    // would fail on the cut text.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Reads a line through a scanf pattern; the caller then prints the values
// back with the listing's own format, which must give the line exactly.
template <class... T>
bool Scan(const std::string& line, const char* pattern, T*... out)
{
    // sscanf returns the number of values converted, so literal text after the last conversion is
    // not checked by this count, and a blank in the pattern accepts a run of spaces of whatever
    // length. Units, widths and padding are pinned by the reprint alone.
    return std::sscanf(line.c_str(), pattern, out...) == static_cast<int>(sizeof...(T));
}

// Collects the alerts reported while it lives, with the causes of the file errors.
class AlertCatcher : public AlertRecorder {
public:
    AlertCatcher()
    {
        // The hook holds this, so the catcher has to stay where it was built while alerts can
        // arrive. Alerts that are not file errors add no cause, so causes may be shorter than
        // codes.
        onAlert = [this](const CQVException& e) {
            if (auto* f = dynamic_cast<const CFileException*>(&e)) causes.push_back(f->cause);
        };
    }
    std::vector<int> causes;
};

// ------------------------------------------------------------ independent crystallography

using Mat3 = std::array<std::array<double, 3>, 3>;

// Element (i, j) is the scalar product of cell edges i and j; lengths are in angstroms and angles
// in degrees. A cubic cell of 4 gives 16 on the diagonal and, but for rounding, 0 elsewhere.
Mat3 MetricOf(double a, double b, double c, double alpha, double beta, double gamma)
{
    const double ca = std::cos(alpha * kPiD / 180), cb = std::cos(beta * kPiD / 180), cg = std::cos(gamma * kPiD / 180);
    return {{{a * a, a * b * cg, a * c * cb}, {a * b * cg, b * b, b * c * ca}, {a * c * cb, b * c * ca, c * c}}};
}

// Expansion along the first row. For a metric this is the squared cell volume, which is why the
// tests take its square root: edges of 4 at right angles give 4096, and the root is 64.
double Det(const Mat3& m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

Mat3 Inverse(const Mat3& m)
{
    const double d = Det(m);
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The rows are chosen from j and the columns from i, which transposes the cofactors as
            // the adjugate needs. Taking the indices cyclically supplies the sign: r[0][1] becomes
            // (m[2][1]*m[0][2] - m[2][2]*m[0][1]) / d. The determinant must not be zero.
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            r[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / d;
        }
    return r;
}

// Scalar product of two vectors given by their components on the axes that g describes. With the
// inverse metric, u and v are reflexion indices and the result is in reciprocal square angstroms.
double Dot(const Mat3& g, const double u[3], const double v[3])
{
    double s = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s += u[i] * g[i][j] * v[j];
    return s;
}

// The cell and the metric worked out here from the crystal's six numbers.
struct Cell {
    // Gs is computed from G, so G has to be declared before it: members are initialised in the
    // order of declaration, not of this list.
    explicit Cell(const CCrystal& c) : G(MetricOf(c.a, c.b, c.c, c.alpha, c.beta, c.gamma)), Gs(Inverse(G)) {}
    double DStar(int h, int k, int l) const
    {
        const double v[3] = {double(h), double(k), double(l)};
        // The length of a reciprocal vector, in 1/A. With the NaCl edge of 5.6402, (2 0 0) gives 2
        // / 5.6402, about 0.3546. The indices 0 0 0 give 0, so callers that need d skip them.
        return std::sqrt(Dot(Gs, v, v));
    }
    double Angle(const int p[3], const int q[3]) const
    {
        const double u[3] = {double(p[0]), double(p[1]), double(p[2])};
        const double v[3] = {double(q[0]), double(q[1]), double(q[2])};
        // Rounding can push the cosine of parallel vectors just beyond 1, where acos would return
        // NaN, hence the clamp. Neither vector may be zero.
        return std::acos(std::clamp(Dot(Gs, u, v) / std::sqrt(Dot(Gs, u, u) * Dot(Gs, v, v)), -1.0, 1.0)) * 180 / kPiD;
    }
    Mat3 G, Gs;
};

// Distance between two fractional coordinates when whole cells do not count: 0.02 and 0.98 differ
// by 0.96, and the smaller of 0.96 and 0.04 is taken.
double PeriodicGap(double a, double b)
{
    const double d = std::fabs(a - b);
    const double f = d - std::floor(d);
    return std::min(f, 1.0 - f);
}

// F of one reflexion for X-rays, summed in double over the crystal's atom
// positions, with the form factors of the scattering-factor table and each
// position's displacement tensor rotated by the operator that made it.
std::complex<double> StructureFactor(const CCrystal& c, const Cell& cell, int h, int k, int l)
{
    const double dStar = cell.DStar(h, k, l);
    // This is (sin theta / lambda) squared, equal to d* squared over 4, the variable in which both
    // the form-factor Gaussians and the isotropic B are expressed.
    const double s2 = dStar * dStar / 4;
    const double rs[3] = {std::sqrt(cell.Gs[0][0]), std::sqrt(cell.Gs[1][1]), std::sqrt(cell.Gs[2][2])};
    const std::vector<SymOpMatrix> ops = c.spaceGroup.GetGeneralPositions();
    const auto& table = GetScatteringFactorTable();
    std::complex<double> F = 0;
    for (const CCrystal::SiteRec& site : c.sites) {
        double f = 0;
        for (const CCrystal::SpeciesRec& sp : site.species) {
            // Unused species slots have occupancy 0 and add nothing; written as a negation, the
            // test also skips a NaN.
            if (!(sp.occupancy > 0)) continue;
            const std::int32_t index = FindScatteringFactor(sp.type);
            if (index < 0) continue;
            const ASFRec& e = table[static_cast<std::size_t>(index)];
            double fx = e.c;
            // Form factor as a constant plus Gaussians in s2. The occupancy then weights it, so
            // the species sharing a site add up to one average scatterer.
            for (const auto& g : e.gauss) fx += g.a * std::exp(-double(g.b) * s2);
            f += sp.occupancy * fx;
        }
        const double U[3][3] = {
            {site.U11, site.U12, site.U13}, {site.U12, site.U22, site.U23}, {site.U13, site.U23, site.U33}};
        // A site's positions lie next to each other in the crystal's list, starting at
        // firstPosition. All of them share the f computed above and differ in phase and, for a
        // tensor, in the displacement factor.
        for (std::int32_t p = 0; p < site.positionCount; ++p) {
            const CCrystal::PositionRec& pos = c.positions[static_cast<std::size_t>(site.firstPosition + p)];
            double t = 1;
            // An isotropic factor is the same in every direction, so it needs no operator; the
            // tensor case below has to be turned for each position.
            if (c.applyDisplacementFactors && site.displacementType == 1) t = std::exp(-site.B * s2);
            if (c.applyDisplacementFactors && site.displacementType >= 2) {
                // The operator that takes the site to this position.
                const SymOpMatrix* op = nullptr;
                // On a special position several operators give the same image. The first will do,
                // because a tensor that obeys the site's symmetry is left unchanged by the
                // operators that keep the site in place.
                for (const SymOpMatrix& m : ops) {
                    const double img[3] = {m.r[0][0] * site.x + m.r[0][1] * site.y + m.r[0][2] * site.z + m.t[0],
                                           m.r[1][0] * site.x + m.r[1][1] * site.y + m.r[1][2] * site.z + m.t[1],
                                           m.r[2][0] * site.x + m.r[2][1] * site.y + m.r[2][2] * site.z + m.t[2]};
                    // Compared modulo whole cells, as a stored coordinate may differ from the
                    // computed image by a lattice translation. The tolerance absorbs
                    // single-precision rounding.
                    if (PeriodicGap(img[0], pos.x) < 1e-4 && PeriodicGap(img[1], pos.y) < 1e-4 &&
                        PeriodicGap(img[2], pos.z) < 1e-4) {
                        op = &m;
                        break;
                    }
                }
                EXPECT_NE(op, nullptr);
                // g = R^T h; exponent 2 pi^2 sum U_ij a*_i a*_j g_i g_j.
                double g[3] = {double(h), double(k), double(l)};
                // The matrix is read by columns because h.(R x) equals (R^T h).x: turning the
                // indices back has the same effect as turning the tensor forward. Without an
                // operator g stays at h, which avoids a null dereference after the failed check.
                if (op)
                    for (int i = 0; i < 3; ++i) g[i] = op->r[0][i] * h + op->r[1][i] * k + op->r[2][i] * l;
                double e = 0;
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) e += U[i][j] * rs[i] * rs[j] * g[i] * g[j];
                t = std::exp(-2 * kPiD * kPiD * e);
            }
            // The operator's translation is already contained in pos, so it enters through this
            // phase and must not be applied again in the displacement factor.
            const double phase = 2 * kPiD * (h * pos.x + k * pos.y + l * pos.z);
            F += f * t * std::complex<double>(std::cos(phase), std::sin(phase));
        }
    }
    return F;
}

// The listing gives phases from 0 to 360 while std::arg gives -180 to 180. Here 270 against -90 is
// a difference of 360, which fmod turns into a gap of 0.
double AngularGap(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// ------------------------------------------------------------ samples

fs::path SamplePath(const char* name) { return fs::path(ZP_SOURCE_DIR) / "resources" / "samples" / name; }

void LoadTable()
{
    // The static makes the load happen once per process, and later calls just check its result
    // again. A failed ASSERT leaves this function but not the test that called it.
    static const bool loaded = LoadScatteringFactors(
        Utf8ToUtf16((fs::path(ZP_SOURCE_DIR) / "resources" / "ASF.dat").string()));
    ASSERT_TRUE(loaded);
}

// A sample read with the native reader and recomputed for X-rays down to dMin.
CCrystal LoadSample(const char* name, float dMin)
{
    CCrystal crystal;
    CZPCrystalFile file;
    EXPECT_TRUE(file.Open(Utf8ToUtf16(SamplePath(name).string()), CFile::modeRead));
    EXPECT_TRUE(file.Import(&crystal, nullptr, nullptr, 0));
    DiffractionSettings settings;
    settings.mode = kModeReciprocalLattice;
    settings.radiation = kRadiationXRays;
    settings.dMin = dMin;
    // The tests look for every allowed reflexion down to dMin, so the list must not be cut at a
    // number of reflexions.
    settings.restrictNumRefs = false;
    // As a document does after opening: the orientation from the view
    // direction, the metrics, then the reflexions.
    EXPECT_TRUE(ApplyCrystalEdit(&crystal, &settings, true));
    return crystal;
}

template <class File>
std::vector<std::string> Export(const fs::path& path, const CCrystal& crystal, const CPlotSettings& settings)
{
    File file;
    EXPECT_TRUE(file.Open(Utf8ToUtf16(path.string()), CFile::modeCreate | CFile::modeWrite));
    EXPECT_TRUE(file.Export(&crystal, &settings, nullptr, 0));
    file.Close();
    return SplitCrLf(ReadAll(path));
}

// The banner: asterisks, the notice, asterisks. Returns the line after it.
std::size_t ExpectBanner(const std::vector<std::string>& lines, std::size_t at)
{
    const std::string stars(88, '*');
    EXPECT_EQ(lines.at(at), stars);
    EXPECT_EQ(lines.at(at + 1), std::string("Output generated by ") + ZP_PRODUCT_NAME + " " + ZP_VERSION_TEXT);
    // The notice between the asterisk lines may have any number of lines, so the closing line is
    // searched for. The two lines just before it are fixed: an empty one and the remark about the
    // font.
    std::size_t i = at + 2;
    while (i < lines.size() && lines[i] != stars) ++i;
    EXPECT_LT(i, lines.size());
    EXPECT_EQ(lines.at(i - 1), "(This file looks best when viewed using a non-proportional font such as Courier New.)");
    EXPECT_EQ(lines.at(i - 2), "");
    return i + 1;
}

// What a sample's report must show, from published data.
struct SampleCase {
    const char* file;
    // Has to keep clear of every reflexion's d: the listing test demands a margin of 1e-4 in d*
    // between the limit and each allowed reflexion.
    float dMin;
    QVTypes::ReflexionSortType sort;
    const char* symbol;
    char lattice;
    int operators;
    // Complete lines in the order of the crystal's sites, one for each site. When the list is
    // empty the lines are checked field by field alone.
    std::vector<std::string> sites; // the asymmetric-unit lines
    long atoms;
    double cellMass; // g/mol in the cell, from the formula
    // The reflexion conditions of the group: true when (h k l) is absent;
    // and those of the lattice centring alone.
    bool (*absent)(int h, int k, int l);
    // Kept apart from absent because the zone-axis listing shows the lattice, where reflexions
    // forbidden only by a glide plane or screw axis may still stand.
    bool (*centringAbsent)(int h, int k, int l);
};

// Comparing with 0 instead of 1 makes this hold for negative indices too, as -3 % 2 is -1.
bool OddParity(int v) { return (v % 2) != 0; }

// For F the indices must be all odd or all even: (1 1 1) is allowed and (1 0 0) is not. For C 1
// 2/c 1, h + k must be even, and the c glide also removes (h 0 l) with l odd. Each cell holds four
// formula units, so NaCl gives 8 atoms and a mass of 4 * 58.44277.
const SampleCase kSampleCases[] = {
    {"NaCl.qvd5",
     1.05f,
     QVTypes::ReflexionSortType::DSpacing,
     "F m -3 m",
     'F',
     48,
     {" Na1     Na 1.000                         0.0000  0.0000  0.0000  4",
      " Cl1     Cl 1.000                         0.5000  0.5000  0.5000  4"},
     8,
     4 * (22.98977 + 35.453),
     [](int h, int k, int l) { return !(OddParity(h) == OddParity(k) && OddParity(k) == OddParity(l)); },
     [](int h, int k, int l) { return !(OddParity(h) == OddParity(k) && OddParity(k) == OddParity(l)); }},
    {"CaTschermak.qvdf",
     1.9f,
     QVTypes::ReflexionSortType::IntensityDescending,
     "C 1 2/c 1",
     'C',
     4,
     {}, // checked on their own below
     40,
     4 * (40.078 + 2 * 26.98154 + 28.0855 + 6 * 15.9994),
     [](int h, int k, int l) { return OddParity(h + k) || (k == 0 && OddParity(l)); },
     [](int h, int k, int) { return OddParity(h + k); }},
};

} // namespace

// ------------------------------------------------------------ the reflexion listing

TEST(ReflexionListing, SampleCrystalsLineByLine)
{
    // The table has to be in place before LoadSample: the reflexions' F are computed from the form
    // factors during ApplyCrystalEdit, and StructureFactor reads the same table.
    LoadTable();
    for (const SampleCase& sc : kSampleCases) {
        SCOPED_TRACE(sc.file);
        TempFolder dir;
        const CCrystal crystal = LoadSample(sc.file, sc.dMin);
        const Cell cell(crystal);
        CPlotSettings settings(true);
        settings.exportSortType = sc.sort;
        const std::vector<std::string> lines = Export<CZPListingFile>(dir / "listing.txt", crystal, settings);
        ASSERT_GT(lines.size(), 40u);
        std::size_t i = ExpectBanner(lines, 0);

        // Direct cell.
        EXPECT_EQ(lines.at(i++), "");
        EXPECT_EQ(lines.at(i++), "");
        EXPECT_EQ(lines.at(i++), "DIRECT UNIT CELL DATA");
        EXPECT_EQ(lines.at(i++), "");
        double a, b, c, al, be, ga;
        ASSERT_TRUE(Scan(lines.at(i), " a: %lf b: %lf c: %lf A", &a, &b, &c)) << lines.at(i);
        // Printing the scanned values back with the exact format checks columns, padding and units
        // in one comparison, while the tolerances further down check the numbers themselves.
        EXPECT_EQ(lines.at(i++), Print("     a: %8.4f      b: %8.4f       c: %8.4f A", a, b, c));
        ASSERT_TRUE(Scan(lines.at(i), " alpha: %lf beta: %lf gamma: %lf", &al, &be, &ga)) << lines.at(i);
        EXPECT_EQ(lines.at(i++), Print(" alpha: %8.3f   beta: %8.3f   gamma: %8.3f \t", al, be, ga));
        EXPECT_EQ(lines.at(i++), "");
        // Half a unit of the last printed digit is allowed: 5e-5 for four decimals, 5e-4 for the
        // angles with three.
        EXPECT_NEAR(a, crystal.a, 5e-5);
        EXPECT_NEAR(b, crystal.b, 5e-5);
        EXPECT_NEAR(be, crystal.beta, 5e-4);
        double volume, density;
        ASSERT_TRUE(Scan(lines.at(i), "Cell volume: %lf A^3", &volume));
        EXPECT_EQ(lines.at(i++), Print("Cell volume:            %.3f A^3", volume));
        EXPECT_NEAR(volume, std::sqrt(Det(cell.G)), 2e-3);
        ASSERT_TRUE(Scan(lines.at(i), "Calculated density: %lf kg / m^3", &density));
        EXPECT_EQ(lines.at(i++), Print("Calculated density:     %.2f kg / m^3", density));
        // 1660.54 turns g/mol per cubic angstrom into kg per cubic metre. For NaCl, 1660.54 *
        // 233.771 / 179.425 gives about 2163.5.
        EXPECT_NEAR(density, 1660.54 * sc.cellMass / std::sqrt(Det(cell.G)), 1.0);

        // Reciprocal cell.
        EXPECT_EQ(lines.at(i++), "");
        EXPECT_EQ(lines.at(i++), "");
        EXPECT_EQ(lines.at(i++), "RECIPROCAL UNIT CELL DATA");
        EXPECT_EQ(lines.at(i++), "");
        double as, bs, cs, als, bes, gas, rv;
        ASSERT_TRUE(Scan(lines.at(i), " a*: %lf b*: %lf c*: %lf 1/A", &as, &bs, &cs)) << lines.at(i);
        EXPECT_EQ(lines.at(i++), Print("    a*: %8.4f     b*: %8.4f      c*: %8.4f 1/A", as, bs, cs));
        EXPECT_NEAR(as, std::sqrt(cell.Gs[0][0]), 6e-5);
        EXPECT_NEAR(bs, std::sqrt(cell.Gs[1][1]), 6e-5);
        EXPECT_NEAR(cs, std::sqrt(cell.Gs[2][2]), 6e-5);
        ASSERT_TRUE(Scan(lines.at(i), "alpha*: %lf beta*: %lf gamma*: %lf deg", &als, &bes, &gas)) << lines.at(i);
        EXPECT_EQ(lines.at(i++), Print("alpha*: %8.3f  beta*: %8.3f  gamma*: %8.3f deg", als, bes, gas));
        // The angle between a* and c* follows from the off-diagonal element of the inverse metric
        // divided by both lengths. It is the interesting one for the monoclinic sample, where beta
        // is the free angle.
        EXPECT_NEAR(bes, std::acos(cell.Gs[0][2] / std::sqrt(cell.Gs[0][0] * cell.Gs[2][2])) * 180 / kPiD, 6e-4);
        EXPECT_EQ(lines.at(i++), "");
        ASSERT_TRUE(Scan(lines.at(i), "Reciprocal cell volume: %lf A^-3", &rv));
        EXPECT_EQ(lines.at(i++), Print("Reciprocal cell volume: %.5e A^-3", rv));
        // The reciprocal volume is the inverse of the direct one, so the product must be 1. A
        // relative check suits a number printed with an exponent.
        EXPECT_NEAR(rv * std::sqrt(Det(cell.G)), 1.0, 1e-4);

        // Symmetry.
        EXPECT_EQ(lines.at(i++), "");
        EXPECT_EQ(lines.at(i++), "");
        EXPECT_EQ(lines.at(i++), "SYMMETRY");
        EXPECT_EQ(lines.at(i++), "");
        EXPECT_EQ(lines.at(i++), std::string("Spacegroup symbol:  ") + sc.symbol);
        // The centring translations are named by the lattice letter and not multiplied out: F m -3
        // m lists 48 operators, though F centring makes 192 general positions.
        EXPECT_EQ(lines.at(i++),
                  Print("Lattice type '%c' plus %d general equivalent positions:", sc.lattice, sc.operators));
        EXPECT_EQ(lines.at(i++), "");
        std::vector<std::string> opTexts;
        for (int n = 1; n <= sc.operators; ++n, ++i) {
            // Both prefixes are eight characters wide, with one-digit numbers padded after the
            // bracket, so the operator texts begin in the same column.
            const std::string prefix = n < 10 ? Print("   (%d)  ", n) : Print("   (%2d) ", n);
            ASSERT_EQ(lines.at(i).substr(0, prefix.size()), prefix);
            opTexts.push_back(lines.at(i).substr(prefix.size()));
            EXPECT_EQ(opTexts.back().size(), 25u) << lines.at(i); // three 7-character fields, two gaps
        }
        if (sc.operators == 4) {
            // C 2/c: x,y,z; -x,y,-z+1/2; -x,-y,-z; x,-y,z+1/2 as matrices.
            const float expected[4][12] = {{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
                                           {-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0.5f},
                                           {-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0},
                                           {1, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0, 0.5f}};
            // One flag for each expected operator, as the order of the lines is left open. With
            // four lines and four distinct matrices, all flags set means a one-to-one match; a
            // repeated operator would leave one unset.
            std::vector<bool> seen(4, false);
            for (const std::string& t : opTexts) {
                const SymOpMatrix m = ParseOperatorMatrix(Utf8ToUtf16(t));
                for (int e = 0; e < 4; ++e) {
                    bool same = true;
                    for (int r = 0; r < 3; ++r)
                        for (int col = 0; col < 3; ++col) same = same && m.r[r][col] == expected[e][3 * r + col];
                    // Entries 0 to 8 of a row hold the rotation by rows and 9 to 11 the
                    // translation. Exact comparison works because 0, 1, -1 and 0.5 are all exact
                    // in a float.
                    for (int r = 0; r < 3; ++r) same = same && m.t[r] == expected[e][9 + r];
                    if (same) seen[static_cast<std::size_t>(e)] = true;
                }
            }
            EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 4) << "the operators of C 2/c";
        }

        // Asymmetric unit.
        const std::string rule78(78, '-'), rule102(102, '-');
        EXPECT_EQ(lines.at(i++), "");
        EXPECT_EQ(lines.at(i++), "");
        EXPECT_EQ(lines.at(i++), "ASYMMETRIC UNIT");
        EXPECT_EQ(lines.at(i++), "");
        EXPECT_EQ(lines.at(i++), rule78);
        EXPECT_EQ(lines.at(i++), " Label   Site Occupancy                   x       y       z       No. in Cell ");
        EXPECT_EQ(lines.at(i++), rule78);
        long total = 0;
        for (std::size_t s = 0; s < crystal.sites.size(); ++s, ++i) {
            const std::string& line = lines.at(i);
            if (!sc.sites.empty()) {
                EXPECT_EQ(line, sc.sites[s]);
            }
            // " %-6s  " label, then the 30-character occupancy text.
            ASSERT_GE(line.size(), 39u + 24u);
            // The label takes 1 + 6 + 2 = 9 characters and the occupancy text 30 more, so the
            // coordinates are read from offset 39.
            EXPECT_EQ(line.substr(0, 9), Print(" %-6s  ", Utf16ToUtf8(crystal.sites[s].label.text).c_str()));
            double x, y, z;
            long count;
            ASSERT_TRUE(Scan(line.substr(39), "%lf%lf%lf %ld", &x, &y, &z, &count)) << line;
            EXPECT_EQ(line.substr(39), Print(" %8.4f%8.4f%8.4f  %ld", x, y, z, count));
            EXPECT_NEAR(x, crystal.sites[s].x, 5e-5);
            // The site multiplicities must add up to the content of the cell; for NaCl 4 + 4 = 8,
            // the figure the total line below repeats.
            total += count;
        }
        EXPECT_EQ(lines.at(i++), rule78);
        EXPECT_EQ(total, sc.atoms);
        EXPECT_EQ(lines.at(i++), "");
        EXPECT_EQ(lines.at(i++), Print("Total of: %ld atoms in the unit cell", sc.atoms));
        EXPECT_EQ(lines.at(i++), "");

        // Reflexions.
        EXPECT_EQ(lines.at(i++), "REFLEXIONS");
        EXPECT_EQ(lines.at(i++), "");
        EXPECT_EQ(lines.at(i++), rule102);
        EXPECT_EQ(
            lines.at(i++),
            "ref no.    h   k   l   d [A]   d* [1/A]      F(Re)       F(Im)         |F|      Phase [deg]    I/Imax ");
        EXPECT_EQ(lines.at(i++), rule102);

        // The expected reflexions: every (h k l) inside the limit that the
        // group's conditions allow, with F summed here.
        const double dStarMax = 1.0 / sc.dMin;
        std::map<std::tuple<int, int, int>, std::complex<double>> expected;
        double maxI = 0;
        // An index along an axis cannot exceed the edge divided by dMin, for NaCl 5.6402 / 1.05 or
        // about 5.4, so 12 leaves ample room there. A sample with a longer edge or a smaller dMin
        // may need a wider range.
        for (int h = -12; h <= 12; ++h)
            for (int k = -12; k <= 12; ++k)
                for (int l = -12; l <= 12; ++l) {
                    if ((h == 0 && k == 0 && l == 0) || sc.absent(h, k, l)) continue;
                    const double ds = cell.DStar(h, k, l);
                    // The program and this test round differently. A reflexion right on the limit
                    // could be listed by one and dropped by the other, so such a choice of dMin
                    // stops the test.
                    ASSERT_GT(std::fabs(ds - dStarMax), 1e-4) << "a reflexion on the limit";
                    if (ds > dStarMax) continue;
                    const std::complex<double> F = StructureFactor(crystal, cell, h, k, l);
                    expected[{h, k, l}] = F;
                    maxI = std::max(maxI, std::norm(F));
                }
        const double fMax = std::sqrt(maxI);
        // Guards against an almost empty expectation, for instance from a wrong absence rule, with
        // which the comparisons below would prove little.
        ASSERT_GT(expected.size(), 30u);

        long number = 0;
        double previousKey = -1;
        for (; i < lines.size() && lines[i] != rule102; ++i) {
            const std::string& line = lines[i];
            long n;
            int h, k, l;
            double d, ds, re, im, mag, phase, rel;
            // The closing percent sign follows the last conversion, so the scan cannot tell
            // whether it is there; the reprint below does.
            ASSERT_TRUE(Scan(line, "[%ld] %d%d%d %lf %lf %lf %lf %lf %lf %lf%%", &n, &h, &k, &l, &d, &ds, &re, &im,
                             &mag, &phase, &rel))
                << line;
            EXPECT_EQ(line, Print("[%5ld] %4d%4d%4d %8.4f  %8.5f %12.4e %12.4e %12.4e     %8.2f   %7.3f%%", n, h, k, l,
                                  d, ds, re, im, mag, phase, rel));
            EXPECT_EQ(n, ++number);
            const auto it = expected.find({h, k, l});
            ASSERT_NE(it, expected.end()) << "listed but absent or outside the limit: " << line;
            const std::complex<double> F = it->second;
            // Removing each match makes a second listing of the same indices fail at the lookup,
            // and leaves the reflexions that were not listed to be counted after the loop.
            expected.erase(it);

            const double dStar = cell.DStar(h, k, l);
            EXPECT_NEAR(ds, dStar, 1e-5) << line;
            EXPECT_NEAR(d, 1 / dStar, 1e-4) << line;
            // Measured against the strongest reflexion, since a weak F is a small difference of
            // large terms and carries the rounding error of those terms.
            const double tolerance = 2e-4 * fMax;
            EXPECT_NEAR(re, F.real(), tolerance) << line;
            EXPECT_NEAR(im, F.imag(), tolerance) << line;
            EXPECT_NEAR(mag, std::abs(F), tolerance) << line;
            // Rounding alone can turn the phase of a nearly vanishing F to some other angle, so
            // phases are compared above one hundredth of the largest |F|.
            if (std::abs(F) > 1e-2 * fMax) {
                EXPECT_LT(AngularGap(phase, std::arg(F) * 180 / kPiD), 0.05) << line;
            }
            EXPECT_GE(phase, 0.0);
            EXPECT_LT(phase, 360.0);
            // Intensity goes with the square of |F|: half the largest |F| must be listed as 25%.
            EXPECT_NEAR(rel, 100 * std::norm(F) / maxI, 2e-3) << line;

            // The order asked for.
            if (sc.sort == QVTypes::ReflexionSortType::DSpacing) {
                // Rising d* is the same order as falling d. Equal neighbours are allowed, because
                // symmetry-related reflexions share one spacing.
                EXPECT_GE(ds, previousKey) << line;
                previousKey = ds;
            } else {
                // Skips the first row, which has no predecessor: a percentage compared with the
                // starting value of -1 would fail.
                if (previousKey >= 0) {
                    EXPECT_LE(rel, previousKey) << line;
                }
                previousKey = rel;
            }
        }
        EXPECT_TRUE(expected.empty()) << expected.size() << " allowed reflexions are missing";
        ASSERT_LT(i, lines.size());
        EXPECT_EQ(lines.at(i++), rule102);
        // The rule after the last row has to be the last line of the file.
        EXPECT_EQ(i, lines.size()) << "text after the table";
    }
}

TEST(ReflexionListing, PhaseOfTheStructureFactor)
{
    const struct {
        float re, im, degrees;
    } cases[] = {
        {0, 0, 270},  {0, 2, 90},   {0, -2, 270},  {3, 0, 0},           {-3, 0, 180},     {1, 1, 45},
        {1, -1, 315}, {-1, 1, 135}, {-1, -1, 225}, {1, 1.7320508f, 60}, {1, -1e-9f, 360}, // a hair below 360: the listing prints it as 0.00
    };
    // Zero F is given 270 degrees by definition, as is (0, -2). In the last case the angle is
    // about 5.7e-8 below 360, well inside the tolerance.
    for (const auto& c : cases) EXPECT_NEAR(PhaseDegrees(c.re, c.im), c.degrees, 1e-4) << c.re << ", " << c.im;
}

namespace {

// A small crystal made by hand: P 1 with the sites and reflexions given.
CCrystal HandCrystal(int sites)
{
    CCrystal c;
    c.a = c.b = c.c = 4.0f;
    c.alpha = c.beta = c.gamma = 90.0f;
    // Comes after the edges and angles are set, since the metrics are derived from them. With
    // edges of 4 at right angles, a* is 0.25, the factor used for d* in Refl.
    UpdateMetrics(c);
    c.sites = AllocSites(sites);
    for (int s = 0; s < sites; ++s) {
        SetSiteLabel(c.sites[static_cast<std::size_t>(s)].label, u"O1");
        c.sites[static_cast<std::size_t>(s)].species[0] = {CAtomType(std::u16string_view(u"O")), 0, 1.0f};
        // One position is counted but none is allocated here. That is enough for printing the
        // listing; a test that recomputes the reflexions has to add the position itself.
        c.sites[static_cast<std::size_t>(s)].positionCount = 1;
    }
    return c;
}

CCrystal::ReflexionRec Refl(int status, int h, int k, int l, float re, float im)
{
    CCrystal::ReflexionRec r;
    // In the listings checked below, records of status 2 are printed, while those of 1, 3, 4 and 5
    // are left out.
    r.status = status;
    r.h = h;
    r.k = k;
    r.l = l;
    r.dStar = 0.25f * std::sqrt(float(h * h + k * k + l * l));
    r.fReal = re;
    r.fImag = im;
    r.intensity = re * re + im * im;
    return r;
}

std::vector<std::string> TableRows(const std::vector<std::string>& lines)
{
    const std::string rule(102, '-');
    std::vector<std::string> rows;
    // Three rules frame the table: above the heading, below it and after the rows. Lines are
    // therefore collected while exactly two have been seen.
    int rules = 0;
    for (const std::string& l : lines) {
        if (l == rule) ++rules;
        else if (rules == 2) rows.push_back(l);
    }
    return rows;
}

} // namespace

TEST(ReflexionListing, HandMadeCrystalEdges)
{
    TempFolder dir;
    // Absences and the origin are left out without advancing the number; F = 0
    // shows |F| 0 and phase 270; a crystal whose strongest intensity is 0
    // shows 0 for I/Imax, never a NaN; a zero left negative by the sums is
    // written without its sign.
    CCrystal c = HandCrystal(1);
    c.reflexions = {Refl(1, 0, 0, 0, 0, 0),     Refl(2, 1, 0, 0, 0, 0),      Refl(3, 1, 1, 0, 5, 0),
                    Refl(4, 0, 0, 1, 5, 0),     Refl(5, 1, 1, 1, 1e-20f, 0), Refl(2, 2, 0, 0, -0.0f, -0.0f),
                    Refl(2, 4, 0, 0, 2, -1e-5f)};
    // With the largest intensity at 0, I/Imax would be a division by zero: 0/0 for the first rows
    // and 4/0 for (4 0 0). The listing must show 0.000% in all of them.
    c.maxIntensity = 0;
    CPlotSettings settings(true);
    settings.exportSortType = QVTypes::ReflexionSortType::Indices;
    std::vector<std::string> lines = Export<CZPListingFile>(dir / "zero.txt", c, settings);
    EXPECT_EQ(
        TableRows(lines),
        (std::vector<std::string>{
            "[    1]    1   0   0   4.0000   0.25000   0.0000e+00   0.0000e+00   0.0000e+00       270.00     0.000%",
            "[    2]    2   0   0   2.0000   0.50000   0.0000e+00   0.0000e+00   0.0000e+00       270.00     0.000%",
            // 359.9997 degrees, shown as 0.00 rather than 360.00
            "[    3]    4   0   0   1.0000   1.00000   2.0000e+00  -1.0000e-05   2.0000e+00         0.00     0.000%",
        }));
    // One atom in the cell; the site with one occupant and two empty slots.
    EXPECT_NE(std::find(lines.begin(), lines.end(), " O1       O 1.000                         0.0000  0.0000  0.0000  1"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "One atom in the unit cell"), lines.end());

    // No atoms at all reads the same; a strongest reflexion gives 100%.
    c = HandCrystal(0);
    // F = 3 - 4i has |F| 5, intensity 25 and phase 306.87; F = 2.5i has intensity 6.25, a quarter
    // of the maximum. They are given in reverse to show that the sort by indices puts (0 0 1)
    // first.
    c.reflexions = {Refl(2, 0, 1, 0, 3, -4), Refl(2, 0, 0, 1, 0, 2.5f)};
    c.maxIntensity = 25;
    lines = Export<CZPListingFile>(dir / "none.txt", c, settings);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "One atom in the unit cell"), lines.end());
    EXPECT_EQ(
        TableRows(lines),
        (std::vector<std::string>{
            "[    1]    0   0   1   4.0000   0.25000   0.0000e+00   2.5000e+00   2.5000e+00        90.00    25.000%",
            "[    2]    0   1   0   4.0000   0.25000   3.0000e+00  -4.0000e+00   5.0000e+00       306.87   100.000%",
        }));
}

// A coordinate that reads as zero at four decimals is listed without a
// sign, in the atom lines as everywhere; one that reads otherwise keeps it.
TEST(ReflexionListing, AtomCoordinatesThatReadAsZeroHaveNoSign)
{
    TempFolder dir;
    const struct {
        float x, y, z;
        const char* numbers; // as the atom line lists them
    } cases[] = {
        {-0.0f, -0.00002f, 0.00004f, "  0.0000  0.0000  0.0000"},
        {-0.00006f, -0.5f, -1e-30f, " -0.0001 -0.5000  0.0000"},
    };
    for (const auto& c : cases) {
        // A new crystal for each case. At four decimals -0.00002 rounds to zero and loses its
        // sign, while -0.00006 rounds to -0.0001 and keeps it.
        CCrystal crystal = HandCrystal(1);
        crystal.sites[0].x = c.x;
        crystal.sites[0].y = c.y;
        crystal.sites[0].z = c.z;
        const std::vector<std::string> lines = Export<CZPListingFile>(dir / "atoms.txt", crystal, CPlotSettings(true));
        const std::string line = std::string(" O1       O 1.000                       ") + c.numbers + "  1";
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
}

TEST(ReflexionListing, GroupOutsideTheTable)
{
    // Eleven operators of a group the table does not hold: no symbol line,
    // the count is the group's own, and (10) and (11) keep the column.
    SymOpList ops;
    for (const char16_t* t : {u"x,y,z", u"-x,-y,z", u"x,-y,-z", u"-x,y,-z", u"y,x,z", u"-y,-x,z", u"y,-x,-z",
                              u"-y,x,-z", u"z,x,y", u"-z,x,-y", u"z,-x,y"}) {
        SymOpEntry e;
        e.text = NormalizeOperatorText(t);
        ops.push_back(e);
    }
    CCrystal c = HandCrystal(1);
    c.spaceGroup = CSpaceGroup(ops, u'P');
    // If the table held the group, a symbol line would be printed and the fixed offsets from the
    // heading used below would be wrong.
    ASSERT_FALSE(c.spaceGroup.IsInTable());
    // The count is asked of the group and not assumed to equal the number of texts passed in. At
    // least ten are needed, because the tenth operator line is read below.
    const std::size_t count = c.spaceGroup.GetOperators().size();
    ASSERT_GE(count, 10u);
    TempFolder dir;
    const std::vector<std::string> lines = Export<CZPListingFile>(dir / "own.txt", c, CPlotSettings(true));
    const auto sym = std::find(lines.begin(), lines.end(), "SYMMETRY");
    ASSERT_NE(sym, lines.end());
    EXPECT_EQ(*(sym + 2), Print("Lattice type 'P' plus %zu general equivalent positions:", count));
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Spacegroup", 0) == 0; }), 0);
    // The heading, an empty line, the lattice line and another empty line put the first operator
    // at sym + 4, so + 8 is the ninth and + 9 the tenth.
    EXPECT_EQ((sym + 4 + 8)->substr(0, 8), "   (9)  ");
    EXPECT_EQ((sym + 4 + 9)->substr(0, 8), "   (10) ");
    EXPECT_EQ((sym + 4 + 9)->size(), (sym + 4 + 8)->size());
}

TEST(ReflexionListing, BannerOncePerObject)
{
    const std::vector<std::string> lines = ExportTwice<CZPListingFile>(HandCrystal(1));
    // A banner has two asterisk lines, so 2 means a single banner for two exports, although the
    // data itself is written twice.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(88, '*')), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DIRECT UNIT CELL DATA"), 2);
}

// ------------------------------------------------------------ the zone-axis listing

TEST(ZoneAxisListing, SampleCrystalsLineByLine)
{
    LoadTable();
    for (const SampleCase& sc : kSampleCases) {
        SCOPED_TRACE(sc.file);
        TempFolder dir;
        const CCrystal crystal = LoadSample(sc.file, sc.dMin);
        const Cell cell(crystal);
        CPlotSettings settings(true);
        settings.radiation = QVTypes::RadiationType::XRays;
        const std::vector<std::string> lines = Export<CZPZoneAxisFile>(dir / "zones.txt", crystal, settings);
        std::size_t i = ExpectBanner(lines, 0);

        // UTF-8 all through: the angstrom and degree signs as themselves.
        EXPECT_EQ(lines.at(i++), "UNIT CELL DATA");
        EXPECT_EQ(lines.at(i++), "");
        double a, b, c, al, be, ga, as, bs, cs, als, bes, gas;
        ASSERT_TRUE(Scan(lines.at(i), " a: %lf b: %lf c: %lf \u00C5", &a, &b, &c)) << lines.at(i);
        EXPECT_EQ(lines.at(i++), Print("     a: %8.4f      b: %8.4f       c: %8.4f \u00C5", a, b, c));
        ASSERT_TRUE(Scan(lines.at(i), " alpha: %lf beta: %lf gamma: %lf", &al, &be, &ga)) << lines.at(i);
        EXPECT_EQ(lines.at(i++), Print(" alpha: %8.3f   beta: %8.3f   gamma: %8.3f \u00B0", al, be, ga));
        EXPECT_NEAR(c, crystal.c, 5e-5);
        EXPECT_NEAR(be, crystal.beta, 5e-4);
        EXPECT_EQ(lines.at(i++), "");
        EXPECT_EQ(lines.at(i++), "RECIPROCAL UNIT CELL DATA");
        EXPECT_EQ(lines.at(i++), "");
        ASSERT_TRUE(Scan(lines.at(i), " a*: %lf b*: %lf c*: %lf 1/\u00C5", &as, &bs, &cs)) << lines.at(i);
        EXPECT_EQ(lines.at(i++), Print("    a*: %8.4f     b*: %8.4f      c*: %8.4f 1/\u00C5", as, bs, cs));
        EXPECT_NEAR(cs, std::sqrt(cell.Gs[2][2]), 6e-5);
        ASSERT_TRUE(Scan(lines.at(i), "alpha*: %lf beta*: %lf gamma*: %lf", &als, &bes, &gas)) << lines.at(i);
        EXPECT_EQ(lines.at(i++), Print("alpha*: %8.3f  beta*: %8.3f  gamma*: %8.3f \u00B0", als, bes, gas));
        EXPECT_NEAR(bes, std::acos(cell.Gs[0][2] / std::sqrt(cell.Gs[0][0] * cell.Gs[2][2])) * 180 / kPiD, 6e-4);
        EXPECT_EQ(lines.at(i++), "");
        double volume, density;
        ASSERT_TRUE(
            Scan(lines.at(i), "Unit Cell Volume: %lf \u00C5^3 Calculated Density: %lf kg / m^3", &volume, &density));
        EXPECT_EQ(lines.at(i++),
                  Print("Unit Cell Volume: %.3f \u00C5^3     Calculated Density: %.2f kg / m^3", volume, density));
        EXPECT_NEAR(volume, std::sqrt(Det(cell.G)), 2e-3);
        EXPECT_NEAR(density, 1660.54 * sc.cellMass / std::sqrt(Det(cell.G)), 1.0);
        const std::vector<std::string> heading = {
            "",
            "",
            "ZONE AXIS DATA",
            "",
            "",
            "Included here are the shortest reciprocal lattice vectors for each possible zone axis (view direction),",
            "for this structure, taking into account systematic absences.",
            "",
            "Please note that some corresponding reflexions may not be observed! Their vectors are listed because they",
            "define the smallest reciprocal lattice unit (as seen on an extended grid, through all visible reflexions).",
            "",
            "    Zone Axis        Shortest Vectors    d* (1/\u00C5)       d (\u00C5)        Interplanar           d* Ratios",
            "   U    V    W         h    k    l                                   Angle (\u00B0)",
            "",
            "",
        };
        for (const std::string& h : heading) EXPECT_EQ(lines.at(i++), h);

        // Each zone: three rows pairing the vectors with the comparisons 1-2,
        // 1-3 and 2-3, then three empty lines; the numbers from the metric.
        int zones = 0, singleRows = 0;
        bool sawC = false;
        while (i < lines.size()) {
            SCOPED_TRACE(lines.at(i));
            int u, v, w, p[3][3];
            double ds[3], d[3], angle[3], inv[3], ratio[3];
            // Tried first, because the short sentence and the numeric row need different handling.
            // On a numeric row the scan stops at the words and converts nothing.
            if (Scan(lines[i],
                     " Zone Axis %d %d %d has only a single row of reflexions within indices up to 9, of the type (%d %d %d)",
                     &u, &v, &w, &p[0][0], &p[0][1], &p[0][2])) {
                // Within the indices searched (up to 9) the zone holds one row only.
                EXPECT_EQ(lines[i], Print("   Zone Axis %d %d %d has only a single row of reflexions within indices up to "
                                          "9, of the type (%d %d %d)",
                                          u, v, w, p[0][0], p[0][1], p[0][2]));
                // Zone law: a reflexion belongs to the zone [u v w] when hu + kv + lw is 0.
                EXPECT_EQ(p[0][0] * u + p[0][1] * v + p[0][2] * w, 0);
                EXPECT_FALSE(sc.centringAbsent(p[0][0], p[0][1], p[0][2]));
                // A short entry takes three lines, the sentence and two empty ones, where a full
                // zone ends with three empty lines. Counting wrongly would shift the reading of
                // every later zone.
                ++i;
                EXPECT_EQ(lines.at(i++), "");
                EXPECT_EQ(lines.at(i++), "");
                ++singleRows;
                continue;
            }
            EXPECT_EQ(lines[i].find("has no reflexions"), std::string::npos) << "every zone of these has reflexions";
            ASSERT_TRUE(Scan(lines.at(i), "%d %d %d %d %d %d %lf %lf %lf(1-2) %lf(1/2) %lf(2/1)", &u, &v, &w, &p[0][0],
                             &p[0][1], &p[0][2], &ds[0], &d[0], &angle[0], &inv[0], &ratio[0]));
            EXPECT_EQ(lines.at(i),
                      Print("%4d %4d %4d      %4d %4d %4d     %10.6f     %10.6f      %5.1f(1-2)   %7.4f(1/2)   %7.4f(2/1)",
                            u, v, w, p[0][0], p[0][1], p[0][2], ds[0], d[0], angle[0], inv[0], ratio[0]));
            // Each direction must be in lowest terms, as [2 0 0] would repeat [1 0 0]. Zeros are
            // harmless: gcd(0, 0, 1) is 1.
            EXPECT_EQ(std::gcd(std::gcd(std::abs(u), std::abs(v)), std::abs(w)), 1);
            EXPECT_LE(std::max({std::abs(u), std::abs(v), std::abs(w)}), 9);
            ++i;
            const char* tags[2][3] = {{"1-3", "1/3", "3/1"}, {"2-3", "2/3", "3/2"}};
            for (int r = 1; r <= 2; ++r, ++i) {
                // Print consumes one level of percent signs: "%%d" becomes "%d" and "%s" takes the
                // tag, which leaves a scan pattern such as "%lf(1-3)".
                const std::string scan = Print("%%d %%d %%d %%lf %%lf %%lf(%s) %%lf(%s) %%lf(%s)", tags[r - 1][0],
                                               tags[r - 1][1], tags[r - 1][2]);
                ASSERT_TRUE(Scan(lines.at(i), scan.c_str(), &p[r][0], &p[r][1], &p[r][2], &ds[r], &d[r], &angle[r],
                                 &inv[r], &ratio[r]))
                    << lines.at(i);
                EXPECT_EQ(
                    lines.at(i),
                    Print("                    %4d %4d %4d     %10.6f     %10.6f      %5.1f(%s)   %7.4f(%s)   %7.4f(%s)",
                          p[r][0], p[r][1], p[r][2], ds[r], d[r], angle[r], tags[r - 1][0], inv[r], tags[r - 1][1],
                          ratio[r], tags[r - 1][2]));
            }
            for (int e = 0; e < 3; ++e) EXPECT_EQ(lines.at(i++), "");

            // In the zone, allowed by the centring (the zones show the lattice,
            // so glide and screw absences may stand in them), the third the
            // sum of the others.
            const double len[3] = {cell.DStar(p[0][0], p[0][1], p[0][2]), cell.DStar(p[1][0], p[1][1], p[1][2]),
                                   cell.DStar(p[2][0], p[2][1], p[2][2])};
            for (int r = 0; r < 3; ++r) {
                EXPECT_EQ(p[r][0] * u + p[r][1] * v + p[r][2] * w, 0);
                // Here r runs over h, k and l: the third vector is the sum of the first two, the
                // diagonal of the cell they span.
                EXPECT_EQ(p[2][r], p[0][r] + p[1][r]);
                EXPECT_NEAR(ds[r], len[r], 2e-6);
                EXPECT_NEAR(d[r], 1 / len[r], 2e-5);
            }
            EXPECT_FALSE(sc.centringAbsent(p[0][0], p[0][1], p[0][2]));
            EXPECT_FALSE(sc.centringAbsent(p[1][0], p[1][1], p[1][2]));
            EXPECT_NEAR(angle[0], cell.Angle(p[0], p[1]), 0.06);
            // The pair is expected at a right or obtuse angle, which makes the third vector, their
            // sum, the shorter diagonal. The limit lies a little under 90 to allow for the
            // rounding to one decimal.
            EXPECT_GE(angle[0], 89.95);
            EXPECT_NEAR(angle[1], cell.Angle(p[0], p[2]), 0.06);
            EXPECT_NEAR(angle[2], cell.Angle(p[1], p[2]), 0.06);
            // A tag such as 2/1 names the vectors in order of division: ratio[0] is the second
            // length over the first, and inv[0] is its reciprocal.
            EXPECT_NEAR(ratio[0], len[1] / len[0], 6e-5);
            EXPECT_NEAR(ratio[1], len[2] / len[0], 6e-5);
            EXPECT_NEAR(ratio[2], len[2] / len[1], 6e-5);
            EXPECT_NEAR(inv[0], len[0] / len[1], 6e-5);
            EXPECT_NEAR(inv[2], len[1] / len[2], 6e-5);
            if (u == 0 && v == 0 && w == 1) {
                sawC = true;
                if (sc.lattice == 'F') { // (2 0 0) and (0 2 0) types, at right angles
                    // Along [0 0 1] an F lattice has nothing shorter than (2 0 0), since (1 0 0)
                    // and (1 1 0) mix odd and even indices. The sum is of type (2 2 0), longer by
                    // the square root of 2.
                    EXPECT_NEAR(ds[0], 2 / 5.6402, 2e-6);
                    EXPECT_NEAR(angle[0], 90.0, 1e-9);
                    EXPECT_NEAR(ratio[1], std::sqrt(2.0), 6e-5);
                }
            }
            ++zones;
        }
        EXPECT_TRUE(sawC);
        EXPECT_GT(zones, 100);
        EXPECT_GT(zones + singleRows, 300);
    }
}

TEST(ZoneAxisListing, ZonesWithFewVectors)
{
    // The three short forms, written straight from records.
    TempFolder dir;
    CZPZoneAxisFile file;
    ASSERT_TRUE(file.Open(Utf8ToUtf16((dir / "few.txt").string()), CFile::modeCreate | CFile::modeWrite));
    ZoneAxisRec none;
    none.u = 1, none.v = -2, none.w = 3;
    ZoneAxisRec row = none;
    row.count = 1;
    // Indices followed by d*; the listing derives d from it, here 1 / 0.5 = 2.
    row.vector[0] = {2, 1, 0, 0.5f};
    ZoneAxisRec two = none;
    two.count = 2;
    two.vector[0] = {2, 1, 0, 0.5f};
    two.vector[1] = {0, 3, 2, 0.8f};
    // Exactly representable and halfway between two printed values, so printf rounds to the even
    // digit and shows 97.2. Angle and ratio are printed from the record as given; 0.6250 is 1 /
    // 1.6.
    two.angle12 = 97.25f;
    two.ratio21 = 1.6f;
    file.WriteZoneAxis(none);
    file.WriteZoneAxis(row);
    file.WriteZoneAxis(two);
    file.Close();
    EXPECT_EQ(
        SplitCrLf(ReadAll(dir / "few.txt")),
        (std::vector<std::string>{
            "   Zone Axis 1 -2 3 has no reflexions",
            "",
            "",
            "   Zone Axis 1 -2 3 has only a single row of reflexions within indices up to 9, of the type (2 1 0)",
            "",
            "",
            "   1   -2    3         2    1    0       0.500000       2.000000       97.2(1-2)    0.6250(1/2)    1.6000(2/1)",
            "                       0    3    2       0.800000       1.250000",
            "",
            "",
            "",
        }));
}

TEST(ZoneAxisListing, BannerOnEveryWrite)
{
    LoadTable();
    CCrystal c = HandCrystal(1);
    // The recomputation sums over positions, so the single atom that HandCrystal only counts gets
    // a real one here, linked through firstPosition.
    c.positions = AllocPositions(1);
    c.sites[0].firstPosition = 0;
    c.sites[0].included = true;
    DiffractionSettings ds;
    ds.radiation = kRadiationXRays;
    ds.mode = kModeReciprocalLattice;
    ds.dMin = 1.5f;
    ASSERT_TRUE(UpdateDiffraction(&c, &ds));
    const std::vector<std::string> lines = ExportTwice<CZPZoneAxisFile>(c);
    // Two asterisk lines for each of two exports: unlike the reflexion listing, this one repeats
    // its banner even when the same object writes again.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(88, '*')), 4);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ZONE AXIS DATA"), 2);
}

// ------------------------------------------------------------ the banner

TEST(ListingBanner, TitleAndNotice)
{
    const std::string stars(88, '*');
    const std::string notice = std::string("Output generated by ") + ZP_PRODUCT_NAME + " " + ZP_VERSION_TEXT;
    // Without a title the notice follows the first asterisk line at once.
    const std::string text = Utf16ToUtf8(FormatListingBanner(u""));
    // rfind with position 0 tests whether the text starts with the pattern. The ASSERT also
    // guarantees that the text is long enough for the subtraction in the next check.
    ASSERT_EQ(text.rfind(stars + "\n" + notice + "\n", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - stars.size() - 1), stars + "\n");
    EXPECT_NE(text.find("\n\n(This file looks best when viewed using a non-proportional font such as Courier New.)\n" +
                        stars + "\n"),
              std::string::npos);
    // A title, with its typographic characters made plain, and an empty line.
    const std::string titled = Utf16ToUtf8(FormatListingBanner(u"Diffraction data for \u201CCorundum\u201D \u00C5"));
    // Curly quotes become straight ones and the angstrom sign a plain A. The formatted text has
    // bare line feeds, whereas the lines of the files end in CR LF.
    EXPECT_EQ(titled.rfind(stars + "\nDiffraction data for \"Corundum\" A\n\n" + notice + "\n", 0), 0u) << titled;
}

// ------------------------------------------------------------ failures

TEST(ListingExport, NotOpenIsReported)
{
    const CCrystal c = HandCrystal(1);
    const CPlotSettings settings(true);
    AlertCatcher alerts;
    CZPListingFile listing;
    CZPZoneAxisFile zones;
    EXPECT_FALSE(listing.Export(&c, &settings, nullptr, 0));
    EXPECT_FALSE(zones.Export(&c, &settings, nullptr, 0));
    // One alert from each object: exporting without an open file returns false and reports, and
    // lets no exception out.
    EXPECT_EQ(alerts.codes, (std::vector<std::uint32_t>{21103, 21103}));
}

TEST(ListingExport, FullDiskIsReported)
{
    LoadTable();
    const CCrystal c = LoadSample("NaCl.qvd5", 1.05f);
    const CPlotSettings settings(true);
    for (const std::int32_t type : {kFileTypeReflexionListing, kFileTypeZoneAxisListing}) {
        SCOPED_TRACE(type);
        AlertCatcher alerts;
        std::unique_ptr<CZeltaFile> file = CreateFileObject(type);
        ASSERT_TRUE(file);
        // The device opens like a file but refuses written data with ENOSPC, so the failure comes
        // during the export or its flush and not at the open.
        ASSERT_TRUE(file->Open(u"/dev/full", CFile::modeCreate | CFile::modeWrite));
        EXPECT_FALSE(file->Export(&c, &settings, nullptr, 0));
        EXPECT_EQ(alerts.codes, (std::vector<std::uint32_t>{CFileException::kCode}));
        EXPECT_EQ(alerts.causes, (std::vector<int>{ENOSPC}));
        // The failed export has already closed the file, so the Close that follows finds nothing
        // left to write and must not report the error again.
        EXPECT_FALSE(file->IsOpen());
        EXPECT_NO_THROW(file->Close());
    }
}

TEST(ListingExport, FailedWriteKeepsTheOldFile)
{
    // A file-size limit makes the write fail part way, as a full disk would:
    // the old listing stays as it was and no new file is left beside it.
    LoadTable();
    TempFolder dir;
    const CCrystal c = LoadSample("NaCl.qvd5", 1.05f);
    const CPlotSettings settings(true);
    const fs::path path = dir / "old.txt";
    {
        std::ofstream(path) << "old listing";
    }
    // Begins as true so that a refused open also fails the test: the export has to be reached and
    // then fail.
    bool exported = true;
    std::vector<std::uint32_t> codes;
    {
        // Built first and so destroyed last: the file object cleans up while the limit still
        // holds. The 48 operator lines of 35 bytes and over 30 rows of 104 bytes already exceed
        // 4096.
        writefail::ScopedFileSizeLimit limit(4096);
        AlertCatcher alerts;
        CZPListingFile file;
        if (file.Open(Utf8ToUtf16(path.string()), CFile::modeCreate | CFile::modeWrite))
            exported = file.Export(&c, &settings, nullptr, 0);
        // Copied out because the catcher ends with this block.
        codes = alerts.codes;
    }
    EXPECT_FALSE(exported);
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{CFileException::kCode}));
    EXPECT_EQ(ReadAll(path), "old listing");
    // The old listing must be the sole entry in the folder, which shows that no partly written
    // file was left next to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST(ListingExport, FolderThatCannotTakeTheNewFileIsRefusedUpFront)
{
    // The old listing sits writable in a read-only folder: writing it in
    // place would lose it to a full disk or a kill, so the open is refused
    // and the file stays as it was. Permissions do not bind the superuser:
    // the open runs in a child that has given up those rights and answers
    // 0 refused with EACCES, 1 opened, 2 refused for another reason.
    TempFolder dir;
    const fs::path path = dir / "old.txt";
    {
        std::ofstream(path) << "old listing";
    }
    // The file itself is writable by everyone, so a refusal can only come from the folder, whose
    // mode 0555 forbids creating a file beside it.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(path.parent_path().c_str(), 0555), 0);
    for (const std::int32_t type : {kFileTypeReflexionListing, kFileTypeZoneAxisListing}) {
        SCOPED_TRACE(type);
        const int result = writefail::RunUnprivileged([&] {
            std::unique_ptr<CZeltaFile> file = CreateFileObject(type);
            CFileException error;
            if (file->Open(Utf8ToUtf16(path.string()), CFile::modeCreate | CFile::modeWrite, &error)) return 1;
            return error.cause == EACCES ? 0 : 2;
        });
        if (result == writefail::kCannotDropPrivileges) {
            ::chmod(path.parent_path().c_str(), 0755);
            // Skipping returns from the test at once, so the folder's rights are given back just
            // before; otherwise TempFolder could not remove its content.
            GTEST_SKIP() << "the superuser's rights could not be given up";
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ReadAll(path), "old listing");
    }
    ::chmod(path.parent_path().c_str(), 0755);
}
