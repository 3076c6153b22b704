/*
 * Formats a crystal's cell, reciprocal cell and zone axes as a fixed-width text report. Write()
 * puts out the banner, then the report body, then flushes; the body builds the direction list and
 * hands its records one by one to WriteZoneAxis, which picks a layout by the number of vectors
 * found. Without a crystal the body writes nothing, so only the banner goes out.
 */
#include "files/ZoneAxisListing.h"

#include "crystallography/Crystal.h"
#include "files/ListingBanner.h"
#include "records/PlotSettings.h"
#include "framework-core/Status.h"

namespace {

constexpr unsigned kIdsWritingOutput = 1502; // "Writing output to file..."

} // namespace

void CZPZoneAxisFile::Write()
{
    WriteListingBanner(this, u"");
    WriteZoneAxisListing();
    Flush();
}

void CZPZoneAxisFile::WriteZoneAxisListing()
{
    if (!crystal_) return;
    const CCrystal& c = *crystal_;
    CZoneAxisList list;
    BuildDirectionList(c, settings_ ? MakeDiffractionSettings(*settings_) : DiffractionSettings{}, list);
    // A named object, so that it lives until the report is written; an unnamed temporary would be
    // destroyed at the end of this line.
    CStatus status(kIdsWritingOutput);

    WriteString(u"UNIT CELL DATA\n\n");
    Printf(u"     a: %8.4f      b: %8.4f       c: %8.4f \u00C5\n", c.a, c.b, c.c);
    Printf(u" alpha: %8.3f   beta: %8.3f   gamma: %8.3f \u00B0\n\n", c.alpha, c.beta, c.gamma);
    WriteString(u"RECIPROCAL UNIT CELL DATA\n\n");
    Printf(u"    a*: %8.4f     b*: %8.4f      c*: %8.4f 1/\u00C5\n", c.aStar, c.bStar, c.cStar);
    Printf(u"alpha*: %8.3f  beta*: %8.3f  gamma*: %8.3f \u00B0\n\n", c.alphaStar, c.betaStar, c.gammaStar);
    Printf(u"Unit Cell Volume: %.3f \u00C5^3     Calculated Density: %.2f kg / m^3\n", c.volume, c.density);
    WriteString(u"\n\n");

    WriteString(u"ZONE AXIS DATA\n\n");
    WriteString(u"\n");
    WriteString(
        u"Included here are the shortest reciprocal lattice vectors for each possible zone axis (view direction),\n");
    WriteString(u"for this structure, taking into account systematic absences.\n");
    WriteString(u"\n");
    WriteString(
        u"Please note that some corresponding reflexions may not be observed! Their vectors are listed because they\n");
    WriteString(
        u"define the smallest reciprocal lattice unit (as seen on an extended grid, through all visible reflexions).\n");
    WriteString(u"\n");
    WriteString(
        u"    Zone Axis        Shortest Vectors    d* (1/\u00C5)       d (\u00C5)        Interplanar           d* Ratios\n");
    WriteString(u"   U    V    W         h    k    l                                   Angle (\u00B0)\n");
    WriteString(u"\n\n");

    for (const ZoneAxisRec& zone : list.records) WriteZoneAxis(zone);
}

void CZPZoneAxisFile::WriteZoneAxis(const ZoneAxisRec& z)
{
    const ZoneAxisRec::Vector& v1 = z.vector[0];
    const ZoneAxisRec::Vector& v2 = z.vector[1];
    const ZoneAxisRec::Vector& v3 = z.vector[2];
    // The count decides how much of z.vector is printed: nothing for 0, the first entry for 1, two
    // or three entries as table rows. A record with another count leaves no trace in the listing.
    switch (z.count) {
    case 0: Printf(u"   Zone Axis %d %d %d has no reflexions\n\n\n", z.u, z.v, z.w); return;
    case 1:
        // Only the table's indices were searched: a longer zone vector may lie off the row.
        Printf(u"   Zone Axis %d %d %d has only a single row of reflexions within indices up to 9, of the type "
               u"(%d %d %d)\n\n\n",
               z.u, z.v, z.w, v1.h, v1.k, v1.l);
        return;
    case 2:
    case 3: break;
    default: return;
    }
    // d and the 1/2 ratio are computed here as reciprocals, so d* and ratio21 must not be zero. A
    // d* of 0.25 is listed with d 4.000000; a ratio21 of 1.25 gives 0.8000(1/2) and 1.2500(2/1).
    Printf(u"%4d %4d %4d      %4d %4d %4d     %10.6f     %10.6f      %5.1f(1-2)   %7.4f(1/2)   %7.4f(2/1)\n", z.u, z.v,
           z.w, v1.h, v1.k, v1.l, v1.dStar, 1.0f / v1.dStar, z.angle12, 1.0f / z.ratio21, z.ratio21);
    if (z.count == 2) {
        Printf(u"                    %4d %4d %4d     %10.6f     %10.6f\n", v2.h, v2.k, v2.l, v2.dStar, 1.0f / v2.dStar);
    } else {
        // The pair at the end of a row need not include that row's vector: the row of vector 2
        // carries the angle and ratios of 1 and 3.
        Printf(u"                    %4d %4d %4d     %10.6f     %10.6f      %5.1f(1-3)   %7.4f(1/3)   %7.4f(3/1)\n",
               v2.h, v2.k, v2.l, v2.dStar, 1.0f / v2.dStar, z.angle13, 1.0f / z.ratio31, z.ratio31);
        Printf(u"                    %4d %4d %4d     %10.6f     %10.6f      %5.1f(2-3)   %7.4f(2/3)   %7.4f(3/2)\n",
               v3.h, v3.k, v3.l, v3.dStar, 1.0f / v3.dStar, z.angle23, 1.0f / z.ratio32, z.ratio32);
    }
    WriteString(u"\n\n\n");
}
