// The session's crystal section "XTL_": space group, cell, sites, positions,
// displacement parameters, reflexions with their statuses, orientation and
// the measurement marks.
#include "files/ZPSessionFile.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "crystallography/CellCheck.h"
#include "crystallography/Crystal.h"
#include "framework-core/FileExceptions.h"
#include "files/MacRoman.h"
#include "crystallography/SymOp.h"

namespace {

// Being constexpr, this lets a tag serve as a case label in the reader's switch as well as an
// argument to the writer. The array type char[5] admits just four characters and their NUL, so a
// tag of the wrong length does not compile.
constexpr std::uint32_t T(const char (&t)[5]) { return CZPSessionFile::Tag(t); }

// Fewest bytes of one record, used to bound a count by its chunk before
// anything is allocated.
constexpr std::uint64_t kSiteBytes = 2 + 1 + 12 + 12 + 1; // no species, empty label
// Three 16-bit indices (6), seven floats (28) and the selected flag (1) make 35.
// WriteReflexionList computes its chunk length from this number, so it must change together with
// the record.
constexpr std::uint64_t kReflexionBytes = 35;
constexpr std::uint64_t kPositionBytes = 12;
// The type (2) and B (4) are in each record. A tensor of six floats follows for types 2 and 3
// only, which makes those records 30 bytes long.
constexpr std::uint64_t kDisplacementBytes = 6;

// The symbol field holds at most 20 characters and its NUL.
constexpr std::size_t kSymbolField = 21;
// A space group has at most 192 general positions, 48 of them without
// their centring copies.
constexpr std::uint32_t kMaxOperators = 192;
constexpr std::size_t kMaxCosetOperators = 48;

// A NUL is not in the set either, so a missing letter has to be replaced before this test is made.
bool LatticeLetterValid(char16_t c) { return std::u16string_view(u"PABCFIR").find(c) != std::u16string_view::npos; }

} // namespace

// ---------------------------------------------------------------- writing

void CZPSessionFile::WriteCrystalSection()
{
    // The order of sub-chunks matters in two places: the reader wants "AUNI" before "ADPs" and
    // "REFS" before "REFT", because the later chunk fills in records made by the earlier one and
    // its count is compared with theirs.
    const CCrystal& c = *outCrystal_;
    const CSpaceGroup& group = c.spaceGroup;
    const std::uint64_t section = BeginSection(T("XTL_"));

    WriteChunkHeader(T("LTYP"), 1);
    Write8(static_cast<std::uint8_t>(group.GetLatticeType()));

    // The field is as long as the symbol and its NUL, up to kSymbolField. A symbol of 5 characters
    // gives n = 6; one of 25 gives n = 21, so 20 characters are kept. The field starts out zeroed,
    // so its last byte stays NUL whatever the conversion returns.
    const std::u16string symbol = group.GetSymbol(CSpaceGroup::kSymbolFull);
    const std::size_t n = std::min(symbol.size() + 1, kSymbolField);
    std::string field(n, '\0');
    const std::string narrow = Utf16ToMacRoman(std::u16string_view(symbol).substr(0, n - 1));
    std::copy_n(narrow.begin(), std::min(narrow.size(), n - 1), field.begin());
    WriteChunkHeader(T("SPGR"), n);
    CQVFile::Write(field.data(), field.size());

    WriteChunkHeader(T("#ORG"), 1);
    // The origin choice is written only for a group in the table; 0 stands for none. The reader
    // hands the number to CSpaceGroup::Parse together with the symbol.
    Write8(group.IsInTable() ? static_cast<std::uint8_t>(group.GetOriginChoice()) : 0);

    WriteChunkHeader(T("OSHF"), 12);
    WriteFloats(c.originShift.data(), 3);

    // The flag is brought up to date before IsCentrosymmetric is asked for it on the next line.
    group.UpdateCentrosymmetric();
    WriteBoolChunk(T("ASYM"), group.IsCentrosymmetric());

    const SymOpList ops = group.GetOperators();
    // The length is the 16-bit count and 32 bits per operator: 4 operators give 2 + 16 = 18 bytes.
    WriteChunkHeader(T("SYMM"), 2 + 4ull * ops.size());
    Write16(static_cast<std::uint16_t>(ops.size()));
    for (const SymOpEntry& op : ops) Write32(ParseOperatorCode(op));

    // The order a, b, c, alpha, beta, gamma is the file format. The reader assigns v[0] to v[5] by
    // position, so both sides must change together; the same holds for the reciprocal cell below.
    const float direct[6] = {c.a, c.b, c.c, c.alpha, c.beta, c.gamma};
    WriteChunkHeader(T("DCEL"), 24);
    WriteFloats(direct, 6);
    const float reciprocal[6] = {c.aStar, c.bStar, c.cStar, c.alphaStar, c.betaStar, c.gammaStar};
    WriteChunkHeader(T("RCEL"), 24);
    WriteFloats(reciprocal, 6);
    WriteFloatChunk(T("DVOL"), c.volume);
    WriteFloatChunk(T("DENS"), c.density);
    WriteBoolChunk(T("ADP?"), c.applyDisplacementFactors);

    WriteSiteList();
    // Displacements of no sites would make a file that cannot be read back:
    // the reader refuses them before any site.
    if (c.applyDisplacementFactors && !c.sites.empty()) WriteDisplacements();
    WritePositionList();
    WriteReflexionList();

    WriteChunkHeader(T("VIEW"), 12);
    WriteFloats(c.viewDirection.data(), 3);
    // The layer goes out as its low 16 bits, and the reader turns them back into a signed number
    // before checking the range 0 to 3.
    WriteU16Chunk(T("LVL#"), static_cast<std::uint16_t>(c.layer));
    WriteChunkHeader(T("DMTR"), 36);
    WriteFloats(c.G.data(), 9);
    WriteChunkHeader(T("RMTR"), 36);
    WriteFloats(c.GStar.data(), 9);
    // The tags do not follow the member names: "DOMX" carries U and "ROMX" carries UGStar, here
    // and in the reader. Both are nine floats, so swapping them would still read without an error.
    WriteChunkHeader(T("DOMX"), 36);
    WriteFloats(c.U.data(), 9);
    WriteChunkHeader(T("ROMX"), 36);
    WriteFloats(c.UGStar.data(), 9);
    WriteChunkHeader(T("XROT"), 12);
    WriteFloats(c.rotationAngles.data(), 3);

    // Marks are indices into the reflexion list. An unset mark of -1 is written as 0xFFFFFFFF and
    // becomes -1 again through the reader's cast.
    WriteChunkHeader(T("VECS"), 4 + 8ull * c.vectorMarks.size());
    Write32(static_cast<std::uint32_t>(c.vectorMarks.size()));
    for (const CCrystal::VectorMarkRec& m : c.vectorMarks) {
        Write32(static_cast<std::uint32_t>(m.first));
        Write32(static_cast<std::uint32_t>(m.second));
    }
    WriteChunkHeader(T("ANGS"), 4 + 12ull * c.angleMarks.size());
    Write32(static_cast<std::uint32_t>(c.angleMarks.size()));
    for (const CCrystal::AngleMarkRec& m : c.angleMarks) {
        Write32(static_cast<std::uint32_t>(m.first));
        Write32(static_cast<std::uint32_t>(m.second));
        Write32(static_cast<std::uint32_t>(m.third));
    }

    // The end tag is written before the length is filled in, so the section's length includes it.
    EndSection(T("XTL_"), section);
}

// Records vary in size with their species and label, so the length can't be given up front as
// WriteChunkHeader needs it. A zero is written in its place, its position kept, and EndChunk
// completes it after the last site.
void CZPSessionFile::WriteSiteList()
{
    const CCrystal& c = *outCrystal_;
    Write32BE(T("AUNI"));
    const std::uint64_t length = GetPosition();
    Write32(0);
    Write32(static_cast<std::uint32_t>(c.sites.size()));
    for (const CCrystal::SiteRec& site : c.sites) {
        unsigned species = 0;
        while (species < 3 && site.species[species].type.Code() != 0) ++species;
        Write16(static_cast<std::uint16_t>(species));
        for (unsigned j = 0; j < species; ++j) {
            Write16(site.species[j].type.Code());
            WriteFloat(site.species[j].occupancy);
        }
        // The clamp keeps a wrong length from reading outside the label text. The label is then
        // cut at its first NUL, and the length byte counts the NUL added afterwards: "Na1" is
        // written as 4 and four bytes.
        const std::int32_t labelLength = std::clamp<std::int32_t>(site.label.length, 0, 7);
        std::string label = Utf16ToMacRoman(std::u16string_view(site.label.text, static_cast<std::size_t>(labelLength)));
        label.resize(std::min(label.find('\0'), label.size()));
        Write8(static_cast<std::uint8_t>(label.size() + 1));
        label.push_back('\0');
        CQVFile::Write(label.data(), label.size());
        WriteFloat(site.x);
        WriteFloat(site.y);
        WriteFloat(site.z);
        Write32(static_cast<std::uint32_t>(site.firstPosition));
        Write32(static_cast<std::uint32_t>(site.fileWord));
        Write32(static_cast<std::uint32_t>(site.positionCount));
        WriteBool(site.included);
    }
    EndChunk(length);
}

// The records follow the order of the site list and carry no index of their own; they are matched
// to the sites by position, which is why the reader insists on equal counts.
void CZPSessionFile::WriteDisplacements()
{
    const CCrystal& c = *outCrystal_;
    Write32BE(T("ADPs"));
    const std::uint64_t length = GetPosition();
    Write32(0);
    Write32(static_cast<std::uint32_t>(c.sites.size()));
    for (const CCrystal::SiteRec& s : c.sites) {
        Write16(static_cast<std::uint16_t>(s.displacementType));
        WriteFloat(s.B);
        if (s.displacementType == 2) {
            // The mixed terms go in the order 23, 13, 12, not 12, 13, 23. The reader unpacks q[3]
            // to q[5] in this same order, for the U terms and the betas alike.
            const float u[6] = {s.U11, s.U22, s.U33, s.U23, s.U13, s.U12};
            WriteFloats(u, 6);
        } else if (s.displacementType == 3) {
            const float b[6] = {s.b11, s.b22, s.b33, s.b23, s.b13, s.b12};
            WriteFloats(b, 6);
        }
    }
    EndChunk(length);
}

// Sites refer to this list by firstPosition and positionCount, so the positions are written in
// their stored order and none is left out.
void CZPSessionFile::WritePositionList()
{
    const CCrystal& c = *outCrystal_;
    WriteChunkHeader(T("ATOM"), 4 + kPositionBytes * c.positions.size());
    Write32(static_cast<std::uint32_t>(c.positions.size()));
    for (const CCrystal::PositionRec& p : c.positions) {
        WriteFloat(p.x);
        WriteFloat(p.y);
        WriteFloat(p.z);
    }
}

void CZPSessionFile::WriteReflexionList()
{
    const CCrystal& c = *outCrystal_;
    // The product is 64 bits wide, so WriteChunkHeader can see a length that is too large.
    // 122713351 reflexions still fit, with 4294967289 bytes; one more is refused.
    WriteChunkHeader(T("REFS"), 4 + kReflexionBytes * c.reflexions.size());
    Write32(static_cast<std::uint32_t>(c.reflexions.size()));
    for (const CCrystal::ReflexionRec& r : c.reflexions) {
        Write16(static_cast<std::uint16_t>(r.h));
        Write16(static_cast<std::uint16_t>(r.k));
        Write16(static_cast<std::uint16_t>(r.l));
        const float values[7] = {r.dStar, r.intensity, r.fReal, r.fImag, r.gx, r.gy, r.gz};
        WriteFloats(values, 7);
        WriteBool(r.selected);
    }
    // Statuses travel in a chunk of their own, one byte per reflexion in list order. It must
    // follow "REFS", whose reading empties the list and forgets statuses read before.
    WriteChunkHeader(T("REFT"), 4 + c.reflexions.size());
    Write32(static_cast<std::uint32_t>(c.reflexions.size()));
    for (const CCrystal::ReflexionRec& r : c.reflexions) Write8(static_cast<std::uint8_t>(r.status));
    WriteChunkHeader(T("IMAX"), 8);
    Write32(static_cast<std::uint32_t>(c.strongestReflexion));
    WriteFloat(c.maxIntensity);
}

// ---------------------------------------------------------------- reading

void CZPSessionFile::ReadCrystalSection()
{
    // The crystal here is Import's working copy, so a section that fails halfway leaves the
    // caller's crystal alone. It is cleared first, so that a sub-chunk absent from the file leaves
    // the cleared value and not one of the previous crystal.
    CCrystal& c = *crystal_;
    c.Clear();
    statusesRead = false;
    crystalRead_ = true;

    // These are gathered during the walk and used after it: building the group needs symbol,
    // origin, lattice letter, operators and cell together, and the sub-chunks may come in another
    // order than the writer's.
    std::u16string symbol;
    char16_t lattice = 0;
    int origin = 0;
    SymOpList ops;
    bool cellRead = false;

    // NaN and infinity are refused as soon as they are read, so the calculations that follow start
    // from finite numbers.
    auto finite = [this](float v) {
        if (!std::isfinite(v)) Invalid(__LINE__);
        return v;
    };
    auto floats = [&](float* out, std::size_t n) {
        Need(4 * n);
        for (std::size_t i = 0; i < n; ++i) out[i] = finite(ReadFloat());
    };

    // WalkSection sets the limit to the current sub-chunk and seeks to its end afterwards. A case
    // may therefore stop early, and the Need calls below measure against this sub-chunk and not
    // the whole file.
    WalkSection(EndTag(T("XTL_")), [&](std::uint32_t tag, std::uint32_t length) {
        switch (tag) {
        case T("LTYP"): lattice = Get8(); break;
        case T("#ORG"): origin = Get8(); break;
        case T("SPGR"): symbol = ReadNarrowField(length); break; // the whole chunk, up to its first NUL
        // The byte is read and dropped; whether the group is centrosymmetric follows from the
        // group built at the end.
        case T("ASYM"): Get8(); break;
        case T("SYMM"): {
            const std::uint32_t m = Get16();
            // The count is bounded before memory is reserved, and Need then confirms that the
            // codes are really there, so the unchecked Read32 calls in the loop stay inside the
            // chunk.
            if (m > kMaxOperators) Invalid(__LINE__);
            Need(4ull * m);
            ops.clear();
            ops.reserve(m);
            for (std::uint32_t i = 0; i < m; ++i) {
                SymOpEntry e;
                // Only the low 24 bits carry the operator; the top byte is masked off before the
                // code is turned into text.
                e.code = Read32() & 0xFFFFFFu;
                e.text = FormatOperatorCode(e.code);
                e.code = kNoOpCode; // recomputed from the text, as the group normalises it
                ops.push_back(std::move(e));
            }
            break;
        }
        case T("OSHF"): floats(c.originShift.data(), 3); break;
        case T("DCEL"): {
            float v[6];
            floats(v, 6);
            // All zeros is the cell of a cleared crystal, saved before any
            // structure was loaded: it stands for no cell, as a section
            // without "DCEL" does (both refused below when there are sites).
            // Any other cell must be one the engine can use.
            const bool cleared = std::all_of(std::begin(v), std::end(v), [](float x) { return x == 0.0f; });
            if (!cleared && !IsCellUsable(v[0], v[1], v[2], v[3], v[4], v[5])) QVThrow<CQVXFileBadCell>(2, 0, __LINE__);
            c.a = v[0], c.b = v[1], c.c = v[2], c.alpha = v[3], c.beta = v[4], c.gamma = v[5];
            cellRead = true;
            break;
        }
        case T("RCEL"): {
            float v[6];
            floats(v, 6);
            c.aStar = v[0], c.bStar = v[1], c.cStar = v[2], c.alphaStar = v[3], c.betaStar = v[4], c.gammaStar = v[5];
            break;
        }
        case T("DVOL"): floats(&c.volume, 1); break;
        case T("DENS"): floats(&c.density, 1); break;
        case T("VIEW"): floats(c.viewDirection.data(), 3); break;
        case T("DMTR"): floats(c.G.data(), 9); break;
        case T("RMTR"): floats(c.GStar.data(), 9); break;
        case T("DOMX"): floats(c.U.data(), 9); break;
        case T("ROMX"): floats(c.UGStar.data(), 9); break;
        case T("XROT"): floats(c.rotationAngles.data(), 3); break;
        case T("ADP?"): c.applyDisplacementFactors = GetBool(); break;
        case T("IMAX"):
            // The index can't be checked yet, since "REFS" may still follow. It is compared with
            // the final list after the walk.
            c.strongestReflexion = static_cast<std::int32_t>(Get32());
            floats(&c.maxIntensity, 1);
            break;
        case T("LVL#"): c.layer = static_cast<std::int16_t>(Get16()); break;
        case T("AUNI"): {
            // The count is taken as signed, so 0xFFFFFFFF becomes -1 and leaves the list empty,
            // just as 0 does. Counts from 1 up must fit the chunk at the smallest record size:
            // 1000 sites need at least 28000 bytes before anything is allocated.
            const auto n = static_cast<std::int32_t>(Get32());
            c.sites.clear();
            if (n < 1) break;
            Need(kSiteBytes * static_cast<std::uint64_t>(n));
            std::vector<CCrystal::SiteRec> sites = AllocSites(n);
            for (CCrystal::SiteRec& site : sites) {
                const unsigned species = Get16();
                Need(6ull * species);
                // A site holds three species. Further ones are still read, at 6 bytes each, to
                // keep the position right for the label, but they are not stored.
                for (unsigned j = 0; j < species; ++j) {
                    CAtomType type(Read16());
                    // The type is rebuilt from its symbol, so the code kept is the one that
                    // CAtomType derives from the symbol; a code of 0, an empty slot, stays as it
                    // is.
                    if (type.Code() != 0) type = CAtomType(type.GetSymbol());
                    const float occupancy = finite(ReadFloat());
                    if (j < 3) {
                        site.species[j].type = type;
                        site.species[j].occupancy = occupancy;
                    }
                }
                const unsigned labelBytes = Get8();
                Need(labelBytes);
                const std::u16string label = ReadNarrowField(labelBytes);
                SetSiteLabel(site.label, label.c_str());
                // The check before the loop covered only the smallest record. Species and label
                // have used up more than that, so the fixed tail of 25 bytes is checked again for
                // each site.
                Need(12 + 12 + 1);
                site.x = finite(ReadFloat());
                site.y = finite(ReadFloat());
                site.z = finite(ReadFloat());
                site.firstPosition = static_cast<std::int32_t>(Read32());
                site.fileWord = static_cast<std::int32_t>(Read32());
                site.positionCount = static_cast<std::int32_t>(Read32());
                site.included = Read8() != 0;
            }
            // The list is put in place only when complete. "ADPs" fills in these same records, so
            // it has to come later in the section.
            c.sites = std::move(sites);
            break;
        }
        case T("ADPs"): {
            const auto n = static_cast<std::int32_t>(Get32());
            if (c.sites.empty()) Invalid(__LINE__);
            if (n != c.SiteCount()) QVThrow<CQVXFileSessionSiteMismatch>(2, 0, __LINE__);
            Need(kDisplacementBytes * static_cast<std::uint64_t>(n));
            for (CCrystal::SiteRec& s : c.sites) {
                const std::uint16_t type = Get16();
                s.displacementType = type;
                s.B = finite(GetFloat());
                float q[6] = {0, 0, 0, 0, 0, 0};
                // The tensor is present in the file for types 2 and 3 only. Reading it for another
                // type would swallow the next site's record; q stays zero there.
                if (type == 2 || type == 3) floats(q, 6);
                if (type == 3) {
                    s.b11 = q[0], s.b22 = q[1], s.b33 = q[2], s.b23 = q[3], s.b13 = q[4], s.b12 = q[5];
                } else {
                    // Every other type, a type this program does not know
                    // included, carries no tensor: its U terms are cleared and
                    // the next site follows at once.
                    s.U11 = q[0], s.U22 = q[1], s.U33 = q[2], s.U23 = q[3], s.U13 = q[4], s.U12 = q[5];
                }
            }
            break;
        }
        case T("ATOM"): {
            const auto p = static_cast<std::int32_t>(Get32());
            c.positions.clear();
            if (p < 1) break;
            Need(kPositionBytes * static_cast<std::uint64_t>(p));
            std::vector<CCrystal::PositionRec> positions = AllocPositions(p);
            for (CCrystal::PositionRec& pos : positions) {
                pos.x = finite(ReadFloat());
                pos.y = finite(ReadFloat());
                pos.z = finite(ReadFloat());
            }
            c.positions = std::move(positions);
            break;
        }
        case T("REFS"): {
            const auto r = static_cast<std::int32_t>(Get32());
            c.reflexions.clear();
            // Statuses belong to the list just dropped, so a "REFT" read earlier no longer counts.
            // Import then classifies the reflexions itself unless another "REFT" follows.
            statusesRead = false;
            if (r < 1) break;
            Need(kReflexionBytes * static_cast<std::uint64_t>(r));
            CCrystal::ReflexionList reflexions(static_cast<std::size_t>(r));
            for (CCrystal::ReflexionRec& x : reflexions) {
                x.h = static_cast<std::int16_t>(Read16());
                x.k = static_cast<std::int16_t>(Read16());
                x.l = static_cast<std::int16_t>(Read16());
                float v[7];
                for (float& f : v) f = finite(ReadFloat());
                x.dStar = v[0], x.intensity = v[1], x.fReal = v[2], x.fImag = v[3], x.gx = v[4], x.gy = v[5], x.gz = v[6];
                x.selected = Read8() != 0;
            }
            c.reflexions = std::move(reflexions);
            break;
        }
        case T("REFT"): {
            const auto r = static_cast<std::int32_t>(Get32());
            // Statuses are assigned by position, so a count that differs from the list read so far
            // is refused. This also catches a "REFT" that comes before a list with reflexions in
            // it.
            if (r != c.ReflexionCount()) Invalid(__LINE__);
            if (r < 1) break;
            Need(static_cast<std::uint64_t>(r));
            for (CCrystal::ReflexionRec& x : c.reflexions) {
                const std::uint8_t status = Read8();
                if (status < kReflexionOrigin || status > kReflexionOtherAbsence) Invalid(__LINE__);
                x.status = status;
            }
            // This tells Import to keep the stored statuses and skip ClassifyReflexions and
            // MarkWeakReflexions. An empty list doesn't get here and leaves the flag false.
            statusesRead = true;
            break;
        }
        case T("VECS"): {
            const std::uint32_t d = Get32();
            // The product is formed in 64 bits on purpose: for d = 0x20000000, 8 * d would wrap to
            // 0 in 32 bits, pass the check and let the reserve ask for gigabytes.
            Need(8ull * d);
            c.vectorMarks.clear();
            c.vectorMarks.reserve(d);
            for (std::uint32_t i = 0; i < d; ++i) {
                CCrystal::VectorMarkRec m;
                m.first = static_cast<std::int32_t>(Read32());
                m.second = static_cast<std::int32_t>(Read32());
                c.vectorMarks.push_back(m);
            }
            break;
        }
        case T("ANGS"): {
            const std::uint32_t t = Get32();
            Need(12ull * t);
            c.angleMarks.clear();
            c.angleMarks.reserve(t);
            for (std::uint32_t i = 0; i < t; ++i) {
                CCrystal::AngleMarkRec m;
                m.first = static_cast<std::int32_t>(Read32());
                m.second = static_cast<std::int32_t>(Read32());
                m.third = static_cast<std::int32_t>(Read32());
                c.angleMarks.push_back(m);
            }
            break;
        }
        default: break; // skipped by its length
        }
    });

    // Indices into the lists must point into them (or be -1 where a mark is
    // not set), whatever order the sub-chunks came in.
    const std::int64_t positionCount = c.PositionCount();
    // The sum is formed in 64 bits, as firstPosition 2147483647 with one position would overflow
    // 32. With 10 positions, first 8 and count 2 is accepted, first 9 and count 2 refused. A site
    // without positions may hold any firstPosition.
    for (const CCrystal::SiteRec& s : c.sites) {
        if (s.positionCount < 0) Invalid(__LINE__);
        if (s.positionCount > 0 &&
            (s.firstPosition < 0 || static_cast<std::int64_t>(s.firstPosition) + s.positionCount > positionCount))
            Invalid(__LINE__);
    }
    const std::int32_t reflexionCount = c.ReflexionCount();
    // With 5 reflexions the accepted values are -1 and 0 to 4. The lambda also serves the vector
    // and angle marks below.
    auto mark = [&](std::int32_t i) { return i == -1 || (i >= 0 && i < reflexionCount); };
    // With no reflexions the strongest one is 0, as a cleared crystal holds it.
    if (!(mark(c.strongestReflexion) || (reflexionCount == 0 && c.strongestReflexion == 0))) Invalid(__LINE__);
    for (const CCrystal::VectorMarkRec& m : c.vectorMarks)
        if (!mark(m.first) || !mark(m.second)) Invalid(__LINE__);
    for (const CCrystal::AngleMarkRec& m : c.angleMarks)
        if (!mark(m.first) || !mark(m.second) || !mark(m.third)) Invalid(__LINE__);
    if (c.layer < 0 || c.layer > 3) Invalid(__LINE__);
    // Only a crystal without sites may keep the empty cell of a cleared one:
    // sites in no cell give no pattern at all.
    if (!c.sites.empty() && !IsCellUsable(c.a, c.b, c.c, c.alpha, c.beta, c.gamma))
        QVThrow<CQVXFileBadCell>(2, 0, __LINE__);

    // The group the symbol names, and the one the operators make: the
    // operators decide, the symbol adds its table entry when both agree.
    CSpaceGroup named;
    if (!symbol.empty()) {
        // Angles are handed over only if "DCEL" was present. A symbol that can't be parsed is not
        // an error: named goes back to an empty group and the operators are left to decide.
        const float angles[3] = {c.alpha, c.beta, c.gamma};
        if (!named.Parse(symbol, origin, 0, c.a, c.b, c.c, cellRead ? angles : nullptr)) named = CSpaceGroup();
    }
    CSpaceGroup built;
    if (!ops.empty()) {
        // Operators without an "LTYP" chunk are taken as primitive. The letter is checked before
        // the group is built from it.
        if (lattice == 0) lattice = u'P';
        if (!LatticeLetterValid(lattice)) Invalid(__LINE__);
        try {
            built = CSpaceGroup(ops, lattice);
        } catch (const CQVXSymOpTerm&) {
            Invalid(__LINE__);
        }
        // The file may list up to 192 operators, but the finished group may keep no more than 48.
        // A face-centred group with 192 general positions has four centring copies of each, and
        // 192 / 4 = 48.
        if (built.GetOperators().size() > kMaxCosetOperators) Invalid(__LINE__);
    }
    c.spaceGroup = named.IsSameAs(built) ? named : built;
    c.status = 0;
}
