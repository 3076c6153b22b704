/*
 * Edits a stereogram pole list owned by the caller, and turns poles into menu texts and back. An
 * edit finds its record by indices and kind, so a plane and a direction with equal indices are
 * separate entries. A symmetry edit repeats the single-pole edit for the usable equivalents. The
 * menu builder takes one field width from the whole list, then formats poles in list order up to
 * the cap.
 */
#include "tools/StereoPoles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

bool IsSamePole(const StereoPole& a, const StereoPole& b)
{
    return a.h == b.h && a.k == b.k && a.l == b.l && a.isDirection == b.isDirection;
}

int FindPole(const StereoPoleList& poles, const StereoPole& pole)
{
    for (size_t i = 0; i < poles.size(); ++i)
        if (IsSamePole(poles[i], pole)) return static_cast<int>(i);
    return -1;
}

void SortPoles(StereoPoleList& poles)
{
    // Stability matters because signs are ignored: (1 1 0) and (-1 1 0) tie and keep their
    // insertion order.
    std::stable_sort(poles.begin(), poles.end(), [](const StereoPole& a, const StereoPole& b) {
        const long ah = std::labs(a.h), bh = std::labs(b.h);
        if (ah != bh) return ah < bh;
        const long ak = std::labs(a.k), bk = std::labs(b.k);
        if (ak != bk) return ak < bk;
        return std::labs(a.l) < std::labs(b.l);
    });
}

void ApplyPoleEdit(StereoPoleList& poles, const StereoPole& pole, PoleEdit op)
{
    switch (op) {
    case PoleEdit::kDelete:
        poles.erase(std::remove_if(poles.begin(), poles.end(), [&](const StereoPole& p) { return IsSamePole(p, pole); }),
                    poles.end());
        break;
    case PoleEdit::kHide: {
        const int i = FindPole(poles, pole);
        if (i >= 0) poles[static_cast<size_t>(i)].showPole = poles[static_cast<size_t>(i)].showTrace = false;
        break;
    }
    case PoleEdit::kShow: {
        const int i = FindPole(poles, pole);
        if (i >= 0) {
            // The indices are equal, so the record keeps its place and no sort is needed.
            poles[static_cast<size_t>(i)] = pole;
        } else {
            poles.push_back(pole);
            SortPoles(poles);
        }
        break;
    }
    }
}

void ApplyPoleEditWithSymmetry(StereoPoleList& poles, const StereoPole& pole, PoleEdit op, const CCrystal& crystal)
{
    std::vector<Vector3> equivalents;
    const Vector3 v = {static_cast<float>(pole.h), static_cast<float>(pole.k), static_cast<float>(pole.l)};
    crystal.GetEquivalentDirections(v, pole.isDirection, equivalents);
    for (const Vector3& e : equivalents) {
        // std::lround has no defined result for NaN or infinity.
        if (!std::isfinite(e[0]) || !std::isfinite(e[1]) || !std::isfinite(e[2])) continue;
        StereoPole p = pole;
        p.h = static_cast<std::int32_t>(std::lround(e[0]));
        p.k = static_cast<std::int32_t>(std::lround(e[1]));
        p.l = static_cast<std::int32_t>(std::lround(e[2]));
        if (p.h == 0 && p.k == 0 && p.l == 0) continue;
        // Equivalents that round to the same indices add no duplicate on Show: the later one
        // overwrites the earlier.
        ApplyPoleEdit(poles, p, op);
    }
}

int PickerFieldWidth(const StereoPoleList& poles)
{
    long m = 0;
    for (const StereoPole& p : poles) m = std::max({m, std::labs(p.h), std::labs(p.k), std::labs(p.l)});
    // One column beyond the digits leaves room for a minus sign: m = 9 gives 2, m = 10 gives 3.
    // The floor of 1 keeps log10 finite for an empty list.
    return static_cast<int>(std::floor(std::log10(static_cast<double>(std::max(1L, m))))) + 2;
}

std::string FormatPickerItem(const StereoPole& pole, int width)
{
    char format[64];
    // Builds the format first: width 3 yields "%c%3d %3d %3d%c".
    std::snprintf(format, sizeof format, "%%c%%%dd %%%dd %%%dd%%c", width, width, width);
    char text[128];
    std::snprintf(text, sizeof text, format, pole.isDirection ? '[' : ' ', pole.h, pole.k, pole.l,
                  pole.isDirection ? ']' : ' ');
    return text;
}

std::vector<PickerItem> BuildPickerItems(const StereoPoleList& poles, int* omitted)
{
    const int width = PickerFieldWidth(poles);
    const size_t count = std::min(poles.size(), static_cast<size_t>(kPickerMaxItems));
    std::vector<PickerItem> out;
    out.reserve(count);
    // Squared lengths of any 32-bit indices fit 64 unsigned bits.
    const auto square = [](std::int32_t v) {
        const auto m = static_cast<std::uint64_t>(std::llabs(v));
        return m * m;
    };
    std::uint64_t previous = 0;
    for (size_t i = 0; i < count; ++i) {
        const StereoPole& p = poles[i];
        const std::uint64_t sq = square(p.h) + square(p.k) + square(p.l);
        // A separator marks a rise in squared length only. For (0 0 2), (0 1 1), (1 1 1) the
        // values are 4, 2, 3, so only the third item gets one.
        out.push_back({FormatPickerItem(p, width), i > 0 && sq > previous, static_cast<int>(i)});
        previous = sq;
    }
    if (omitted) *omitted = static_cast<int>(poles.size() - count);
    return out;
}

bool ParsePickerText(const std::string& text, int& h, int& k, int& l, bool& isDirection)
{
    std::string s;
    int brackets = 0;
    for (char c : text) {
        if (c == '[' || c == ']') ++brackets;
        else s += c;
    }
    isDirection = brackets > 0;
    if (!isDirection) s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '(' || c == ')'; }), s.end());
    // On failure, h, k and l may be partly overwritten; text after the third integer is ignored.
    return std::sscanf(s.c_str(), "%d %d %d", &h, &k, &l) == 3;
}
