/*
 * Handles the crystal model's default records, empty state, copying, array allocation and site
 * labels. New sites and positions are copies of two shared static records, so changing those
 * alters later allocations and site resets. Construction and clearing both end in the same reset,
 * which restores the scalar fields but leaves the measurement marks to the clearing step.
 */
#include "crystallography/Crystal.h"

#include "framework-core/AsciiText.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

constexpr CCrystal::SiteRec MakeDefaultSite()
{
    CCrystal::SiteRec s;
    s.B = 0.1f;
    s.U11 = s.U22 = s.U33 = 1.0f;
    s.firstPosition = 1;
    s.included = false;
    return s;
}

// The arrays' byte sizes must fit in 32 bits, as the file layer's counts do.
void CheckArraySize(std::int32_t n, std::size_t elementSize)
{
    // Callers have already turned away n below 1, so the cast cannot wrap. The product is formed
    // in 64 bits: 357913941 positions of 12 bytes make 4294967292 and pass, one more throws.
    if (static_cast<std::uint64_t>(n) * elementSize > UINT32_MAX) throw std::bad_alloc();
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

constexpr std::int32_t kMaxLabelLength = 6;

} // namespace

// Built at compile time, so code running during static initialisation elsewhere already finds
// these values.
constinit CCrystal::SiteRec CCrystal::defaultSite = MakeDefaultSite();
constinit CCrystal::PositionRec CCrystal::defaultPosition{};

void InitDefaultSite()
{
    CCrystal::defaultSite = MakeDefaultSite();
    CCrystal::defaultPosition = CCrystal::PositionRec{};
}

void CCrystal::SiteRec::Reset() { *this = defaultSite; }

CCrystal::CCrystal() { Reset(); }

void CCrystal::Reset()
{
    status = 1;
    // Reset frees the lists as well: counts of 0 with storage still held would
    // be a leak in waiting.
    sites = {};
    positions = {};
    reflexions = {};
    applyDisplacementFactors = false;
    spaceGroup = CSpaceGroup();
    originShift = {0.0f, 0.0f, 0.0f};
    a = b = c = 0.0f;
    aStar = bStar = cStar = 0.0f;
    alpha = beta = gamma = 0.0f;
    alphaStar = betaStar = gammaStar = 0.0f;
    volume = 0.0f;
    density = 0.0f;
    maxIntensity = 0.0f;
    strongestReflexion = 0;
    viewDirection = {0.0f, 0.0f, 1.0f};
    G = GStar = U = UGStar = kIdentity3;
    rotationAngles = {0.0f, 0.0f, 0.0f};
    layer = 0;
    changed = false;
    derived_ = false;
}

void CCrystal::Clear()
{
    sites = {};
    positions = {};
    reflexions = {};
    vectorMarks.clear();
    angleMarks.clear();
    Reset();
}

void CCrystal::ChangeLayer(std::int32_t delta)
{
    // Summed in 64 bits so that a huge delta cannot overflow: layer 2 with delta 5 gives 3, layer
    // 1 with delta -4 gives 0.
    const std::int64_t l = static_cast<std::int64_t>(layer) + delta;
    layer = static_cast<std::int32_t>(std::clamp<std::int64_t>(l, 0, 3));
}

void CopyCrystal(const CCrystal& source, CCrystal& destination)
{
    // Clearing the destination would wipe the source of a self-copy.
    if (&source == &destination) return;
    destination.Clear();
    try {
        destination = source;
    } catch (...) {
        destination.Clear();
        throw;
    }
}

std::vector<CCrystal::SiteRec> AllocSites(std::int32_t n)
{
    if (n < 1) return {};
    CheckArraySize(n, sizeof(CCrystal::SiteRec));
    return std::vector<CCrystal::SiteRec>(static_cast<std::size_t>(n), CCrystal::defaultSite);
}

std::vector<CCrystal::PositionRec> AllocPositions(std::int32_t n)
{
    if (n < 1) return {};
    CheckArraySize(n, sizeof(CCrystal::PositionRec));
    return std::vector<CCrystal::PositionRec>(static_cast<std::size_t>(n), CCrystal::defaultPosition);
}

CCrystal::SiteLabel& SetSiteLabel(CCrystal::SiteLabel& label, const char16_t* source)
{
    if (source == label.text) {
        label.length = std::clamp(label.length, 0, kMaxLabelLength);
        label.text[label.length] = 0;
        return label;
    }
    // Gathered aside first, since the source may point inside this label's own text, which the
    // fill below erases.
    char16_t kept[kMaxLabelLength];
    std::int32_t n = 0;
    for (const char16_t* p = source; p && *p && n < kMaxLabelLength; ++p) {
        if (IsAsciiSpace(*p)) continue;
        // Never keep half of a surrogate pair.
        if (IsHighSurrogate(*p) && n == kMaxLabelLength - 1) break;
        kept[n++] = *p;
    }
    // Zeroing all eight characters supplies the terminator and removes the tail of a longer old
    // label.
    std::fill(std::begin(label.text), std::end(label.text), char16_t(0));
    std::copy(kept, kept + n, label.text);
    label.length = n;
    return label;
}
