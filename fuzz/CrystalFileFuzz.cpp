/*
 * Runs one input through a crystal reader and traps when the outcome is neither a complete read
 * nor a clean refusal. Both entry points share Run, which probes the input, opens it and imports
 * it over a marker crystal. A successful read must leave consistent lists, a failed one the
 * marker.
 */
#include "fuzz/CrystalFileFuzz.h"

#include <string>

#include "framework-core/FileExceptions.h"
#include "framework-core/Report.h"
#include "framework-core/TextConvert.h"
#include "files/ZPCrystalFile.h"
#include "files/ZPPre5CrystalFile.h"
#include "fuzz/MemoryFile.h"

namespace {

// A crystal that is recognisably not what any input holds.
CCrystal Marker()
{
    CCrystal c;
    c.a = 1.25f;
    c.b = 2.5f;
    c.c = 5.0f;
    c.alpha = c.beta = c.gamma = 90.0f;
    c.sites = AllocSites(1);
    c.sites[0].positionCount = 1;
    c.sites[0].firstPosition = 0;
    c.positions = AllocPositions(1);
    c.positions[0].x = 0.375f;
    return c;
}

// Exact comparison works because these values have exact binary forms. Marker does not set the
// status, so the test relies on a new crystal starting with 1.
bool SameAsMarker(const CCrystal& c)
{
    return c.a == 1.25f && c.b == 2.5f && c.c == 5.0f && c.sites.size() == 1 && c.positions.size() == 1 &&
           c.positions[0].x == 0.375f && c.status == 1;
}

// The sites must divide the position list in order, without gaps or overlaps: counts 2 and 3 need
// first positions 0 and 2 and five positions.
bool Consistent(const CCrystal& c)
{
    std::int64_t next = 0;
    for (const CCrystal::SiteRec& s : c.sites) {
        if (s.positionCount < 0 || s.firstPosition != next) return false;
        next += s.positionCount;
    }
    return next == static_cast<std::int64_t>(c.positions.size()) && (c.status & CZPCrystalFile::kLoadedFlag) != 0;
}

template <class File>
bool Run(const std::uint8_t* data, std::size_t size, bool (*sniff)(const std::u16string&, std::int32_t&))
{
    static const bool silent = [] {
        // Alerts are answered at once and shown nowhere.
        SetAlertHandler([](int, const CQVException&) { return 1; });
        SetQuietMode(false);
        return true;
    }();
    (void)silent;

    MemoryFile input;
    if (!input.Fill(data, size)) return false;
    std::int32_t type = 0;
    // Only running the probe matters here: its answer is dropped, and the import follows even when
    // it throws this exception.
    try {
        sniff(input.Path(), type);
    } catch (const CQVXFileNoMoleculeDiffract&) {
    }

    File file;
    if (!file.Open(input.Path(), CFile::modeRead | CFile::shareDenyWrite)) return false;
    CCrystal crystal = Marker();
    bool read = false;
    try {
        read = file.Import(&crystal, nullptr, nullptr, 0);
    } catch (const CQVXZPFile&) {
        // A refusal by exception counts as a failed read, so the marker is still checked below.
        read = false;
    }
    if (read ? !Consistent(crystal) : !SameAsMarker(crystal)) __builtin_trap();
    return read;
}

} // namespace

bool FuzzNativeCrystalFile(const std::uint8_t* data, std::size_t size)
{
    return Run<CZPCrystalFile>(data, size, &CZPCrystalFile::SniffCrystalFile);
}

bool FuzzLegacyCrystalFile(const std::uint8_t* data, std::size_t size)
{
    return Run<CZPPre5CrystalFile>(data, size, &CZPPre5CrystalFile::SniffPre5File);
}
