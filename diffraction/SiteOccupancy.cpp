/*
 * Turns a typed site text into a sorted species list, and such a list back into text. The parser
 * walks one view over the input, alternately cutting a run of non-number characters as the symbol
 * and a run of number characters as its occupancy. It adds up the occupancies on the way, then
 * settles the sum, the species count and the order. Errors leave as exceptions, so no partial list
 * is returned.
 */
#include "diffraction/SiteOccupancy.h"

#include <algorithm>

#include "crystallography/ScatteringFactors.h"
#include "framework-core/Utils.h"

namespace {

// A minus sign is not among these, so in "Fe -0.5" it falls into the symbol run.
constexpr std::u16string_view kNumberChars = u"0123456789./";

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x00A0; }

// The result is a view into the caller's text, which must outlive it.
std::u16string_view Trim(std::u16string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool IsNumberChar(char16_t c) { return kNumberChars.find(c) != std::u16string_view::npos; }

// The leading run of `s` whose characters are (or are not) number characters.
std::u16string_view LeadingRun(std::u16string_view s, bool numberChars)
{
    std::size_t n = 0;
    while (n < s.size() && IsNumberChar(s[n]) == numberChars) ++n;
    return s.substr(0, n);
}

// Takes the line from the caller, since __LINE__ in here would be the same for each error.
[[noreturn]] void Invalid(int line) { QVThrow<CQVXSiteOccInvalid>(2, 0, line); }

// Whether the type names an element the program knows ("Qq" is a well-formed
// code, but no element).
bool IsElement(CAtomType type)
{
    if (type.Code() == CAtomType::kUnknown || type.Code() == CAtomType::kNone) return false;
    return GetAtomicMassTable().count(type) != 0 || FindScatteringFactor(type) >= 0;
}

} // namespace

std::vector<SiteSpecies> ParseSiteOccupancy(std::u16string_view input)
{
    std::u16string_view text = Trim(input);
    if (text.empty()) Invalid(__LINE__);
    std::vector<SiteSpecies> species;
    double sum = 0.0;
    bool symbolFound = true;
    // The first symbol typed, also one without a number.
    std::u16string_view firstSymbol;
    // A run reaches to the next number character, so only the last symbol can lack a number.
    while (symbolFound && !text.empty()) {
        const std::u16string_view run = LeadingRun(text, false);
        const std::u16string_view symbol = Trim(run);
        symbolFound = !symbol.empty();
        if (!symbolFound) break;
        if (firstSymbol.empty()) firstSymbol = symbol;
        text.remove_prefix(run.size());
        const std::u16string_view number = LeadingRun(text, true);
        if (!number.empty()) {
            double value = 0.0;
            // A number that cannot be read is refused, not taken as the whole site.
            if (!CUtils::ParseNumber(number, true, value) || !(value >= 0.0) || value > 1e6) Invalid(__LINE__);
            const CAtomType type(symbol);
            if (!IsElement(type)) Invalid(__LINE__);
            sum += value;
            species.push_back({type, 0, static_cast<float>(value)});
            text.remove_prefix(number.size());
        }
        text = Trim(text);
    }
    // Reached with "0.5 Fe", or after the first pair of "Fe 0.5 0.5".
    if (!symbolFound) Invalid(__LINE__);
    // A smaller sum passes unchanged: "Fe 0.5" stays at 0.5.
    if (sum > 1.0 + double(kOccupancySumTolerance)) QVThrow<CQVXSiteOccSumNotOne>(2, 0, __LINE__);
    if (sum < 0.0001) {
        if (!species.empty() && species.front().type.Code() != CAtomType::kNone) {
            // "Fe 0 Mn 0" keeps Fe alone.
            species.resize(1);
        } else {
            // A symbol alone is the whole site of that element.
            const CAtomType typed(firstSymbol);
            if (!IsElement(typed)) Invalid(__LINE__);
            species.assign(1, SiteSpecies{typed, 0, 1.0f});
        }
        species.front().occupancy = 1.0f;
    }
    if (species.size() > std::size_t(kMaxSiteSpecies)) QVThrow<CQVXSiteOccTooMany>(2, 0, __LINE__);
    // Stable, so equal occupancies keep the typed order.
    std::stable_sort(species.begin(), species.end(),
                     [](const SiteSpecies& a, const SiteSpecies& b) { return a.occupancy > b.occupancy; });
    return species;
}

std::u16string FormatSiteOccupancy(const std::vector<SiteSpecies>& species)
{
    std::u16string out;
    for (const SiteSpecies& s : species) {
        if (!(s.occupancy > 0.0f)) continue;
        // Two decimals lose precision: a third is written as 0.33.
        out += CUtils::Format(u"%-2s %0.2f  ", s.type.GetSymbol(), double(s.occupancy));
    }
    while (!out.empty() && out.back() == u' ') out.pop_back();
    return out;
}
