/*
 * Formats a crystal's cells, symmetry, atom sites and reflexions as fixed-width text tables. Write
 * puts the banner out once, then has WriteListing print the sections in order from the crystal and
 * settings pointers held by the object, and flushes. The crystal is only read: reflexions are
 * sorted through a separate list of indices, so the document's own order stays as it is. Both
 * pointers must be set before Write is called, and the crystal must outlive the call.
 */
#include "files/ReflexionListing.h"

#include <cmath>
#include <vector>

#include "crystallography/Crystal.h"
#include "files/ListingBanner.h"
#include "crystallography/Matrix3.h"
#include "crystallography/Phase.h"
#include "records/PlotSettings.h"
#include "crystallography/ReflexionOrder.h"

namespace {

const std::u16string kRule78 = std::u16string(78, u'-') + u"\n";
const std::u16string kRule102 = std::u16string(102, u'-') + u"\n";

// The three occupant slots of a site: "%2s %5.3f  " for an occupied slot,
// ten blanks for an empty one.
std::u16string OccupancyText(const CCrystal::SiteRec& site)
{
    std::u16string text;
    for (const CCrystal::SpeciesRec& sp : site.species) {
        // An occupied slot takes 2 + 1 + 5 + 2 = 10 characters, the same as the blanks, so the
        // coordinates after it stay in their columns.
        if (sp.occupancy > 0.0f) text += CUtils::Format(u"%2s %5.3f  ", sp.type.GetSymbol(), sp.occupancy);
        else text += std::u16string(10, u' ');
    }
    return text;
}

} // namespace

void CZPListingFile::Write()
{
    // A second Write on the same object adds another listing without repeating the banner.
    if (!bannerWritten) {
        WriteListingBanner(this, u"");
        bannerWritten = true;
    }
    WriteString(u"\n");
    WriteListing();
    Flush();
}

void CZPListingFile::WriteListing()
{
    // Without a crystal the output is just the banner and the line feed from Write.
    if (!crystal_) return;
    const CCrystal& c = *crystal_;

    // Direct cell.
    WriteString(u"\nDIRECT UNIT CELL DATA\n\n");
    Printf(u"     a: %8.4f      b: %8.4f       c: %8.4f A\n", c.a, c.b, c.c);
    Printf(u" alpha: %8.3f   beta: %8.3f   gamma: %8.3f \t\n\n", c.alpha, c.beta, c.gamma);
    Printf(u"Cell volume:            %.3f A^3\n", c.volume);
    Printf(u"Calculated density:     %.2f kg / m^3\n", c.density);

    // Reciprocal cell.
    WriteString(u"\n\nRECIPROCAL UNIT CELL DATA\n\n");
    Printf(u"    a*: %8.4f     b*: %8.4f      c*: %8.4f 1/A\n", c.aStar, c.bStar, c.cStar);
    Printf(u"alpha*: %8.3f  beta*: %8.3f  gamma*: %8.3f deg\n\n", c.alphaStar, c.betaStar, c.gammaStar);
    // The cell volume as base area times height: a* b* sin(gamma*) is the base, and 1/c is the
    // height because the c axis is perpendicular to a* and b*. With a* = b* = 0.5, gamma* = 90 and
    // c = 2 this gives 0.125.
    const float reciprocalVolume = c.aStar * c.bStar * std::sin(c.gammaStar * kDegToRadF) / c.c;
    Printf(u"Reciprocal cell volume: %.5e A^-3\n", reciprocalVolume);

    // Symmetry.
    WriteString(u"\n\nSYMMETRY\n\n");
    // A group outside the table gets no symbol line, but its operators are still listed below.
    if (c.spaceGroup.IsInTable()) Printf(u"Spacegroup symbol:  %s\n", c.spaceGroup.GetSymbol(CSpaceGroup::kSymbolAuto));
    const SymOpList ops = c.spaceGroup.GetOperators();
    Printf(u"Lattice type '%c' plus %d general equivalent positions:\n\n", c.spaceGroup.GetLatticeType(), ops.size());
    long long number = 0;
    for (const SymOpEntry& op : ops) {
        ++number;
        // The extra blank after a one-digit number makes both forms 8 characters wide, so the
        // operator texts line up.
        if (number < 10) Printf(u"   (%ld)  %s\n", number, op.text);
        else Printf(u"   (%2ld) %s\n", number, op.text);
    }

    // Asymmetric unit.
    WriteString(u"\n\nASYMMETRIC UNIT\n\n");
    WriteString(kRule78);
    WriteString(u" Label   Site Occupancy                   x       y       z       No. in Cell \n");
    WriteString(kRule78);
    long long atoms = 0;
    for (const CCrystal::SiteRec& site : c.sites) {
        Printf(u" %-6s  %s %8.4f%8.4f%8.4f  %ld\n", site.label.text, OccupancyText(site), site.x, site.y, site.z,
               site.positionCount);
        atoms += site.positionCount;
    }
    WriteString(kRule78);
    if (atoms > 1) Printf(u"\nTotal of: %ld atoms in the unit cell\n\n", atoms);
    else WriteString(u"\nOne atom in the unit cell\n");

    // Reflexions.
    std::vector<std::int32_t> order;
    const std::int32_t key = settings_ ? static_cast<std::int32_t>(settings_->exportSortType) : 0;
    // Fills order with indices into c.reflexions; the loop below follows them.
    SortReflexionIndices(c.reflexions.data(), c.ReflexionCount(), key, order);
    WriteString(u"REFLEXIONS\n\n");
    WriteString(kRule102);
    WriteString(
        u"ref no.    h   k   l   d [A]   d* [1/A]      F(Re)       F(Im)         |F|      Phase [deg]    I/Imax \n");
    WriteString(kRule102);
    long long listed = 0;
    for (const std::int32_t i : order) {
        const CCrystal::ReflexionRec& r = c.reflexions[static_cast<std::size_t>(i)];
        // Skipped before counting, so the printed numbers run without gaps and are not array
        // indices.
        if (r.status != kReflexionAllowed) continue;
        ++listed;
        const float d = 1.0f / r.dStar;
        const double magnitude = std::hypot(static_cast<double>(r.fReal), static_cast<double>(r.fImag));
        // A crystal that scatters nothing has no strongest reflexion to compare with.
        const double relative = c.maxIntensity > 0.0f
                                    ? static_cast<double>(r.intensity) * 100.0 / static_cast<double>(c.maxIntensity)
                                    : 0.0;
        // A phase a hair below 360 (a real F with rounding noise in its
        // imaginary part) would print as 360.00, outside the column's range.
        double phase = PhaseDegrees(r.fReal, r.fImag);
        // At two decimals 359.996 would round up to 360.00, while 359.994 still prints as 359.99.
        if (phase >= 359.995) phase = 0.0;
        // The last column is a percentage: an intensity of 50 against a maximum of 200 prints as
        // 25.000%.
        Printf(u"[%5ld] %4d%4d%4d %8.4f  %8.5f %12.4e %12.4e %12.4e     %8.2f   %7.3f%%\n", listed, r.h, r.k, r.l, d,
               r.dStar, r.fReal, r.fImag, magnitude, phase, relative);
    }
    WriteString(kRule102);
}
