// The program's enumerated settings. Each is a 32-bit code: it is stored as
// such in the preferences and the session file, so a code read from outside
// may lie outside the named values and must be checked where it matters.
#pragma once
#include <cstdint>

namespace QVTypes {

enum class DiffractionMode : std::int32_t {
    ReciprocalLattice = 1,
    WeightedReciprocalLattice = 2,
    TEM = 3,
    Precession = 4,
    LaueFrontPlate = 5,
    LaueBackPlate = 6,
    LaueCylinder = 7,
};

enum class RadiationType : std::int32_t {
    Electrons = 1,
    XRays = 2,
    Neutrons = 3,
};

// How spots are coloured.
enum class ReflexionColorType : std::int32_t {
    Default = 0, // the spot colour
    PhaseAngle = 1,
    Intensity = 2,
    Wavelength = 3, // Laue modes only
};

enum class PeakProfileType : std::int32_t {
    Gaussian = 1,
    Lorentzian = 2,
    PseudoVoigt = 3, // 0.75 Gaussian + 0.25 Lorentzian
};

enum class ReflexionSortType : std::int32_t {
    Indices = 1,
    DSpacing = 2, // d* ascending
    IntensityDescending = 3,
    IntensityAscending = 4,
};

enum class RulerUnits : std::int32_t {
    Pixels = 1,
    Inches = 2,
    Centimetres = 3,
    Millimetres = 4,
    ReciprocalAngstroms = 5,
};

enum class RulerDisplay : std::int32_t {
    DivisionLength = 1,
    TotalLength = 2,
};

// The first and last named codes of each enumeration.
template <class E>
struct CodeRange;
#define ZP_CODE_RANGE(E, First, Last)                                                                                  \
    template <>                                                                                                        \
    struct CodeRange<E> {                                                                                              \
        static constexpr E kFirst = E::First, kLast = E::Last;                                                         \
    }
ZP_CODE_RANGE(DiffractionMode, ReciprocalLattice, LaueCylinder);
ZP_CODE_RANGE(RadiationType, Electrons, Neutrons);
ZP_CODE_RANGE(ReflexionColorType, Default, Wavelength);
ZP_CODE_RANGE(PeakProfileType, Gaussian, PseudoVoigt);
ZP_CODE_RANGE(ReflexionSortType, Indices, IntensityAscending);
ZP_CODE_RANGE(RulerUnits, Pixels, ReciprocalAngstroms);
ZP_CODE_RANGE(RulerDisplay, DivisionLength, TotalLength);
#undef ZP_CODE_RANGE

// A code read from outside names one of the enumeration's values.
template <class E>
constexpr bool IsKnownCode(E e)
{
    return std::int32_t(e) >= std::int32_t(CodeRange<E>::kFirst) && std::int32_t(e) <= std::int32_t(CodeRange<E>::kLast);
}

} // namespace QVTypes
