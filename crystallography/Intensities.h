// Scattering factors, displacement factors, structure factors and
// intensities of a crystal's reflexions for X-rays, electrons or neutrons.
#pragma once
#include <cstdint>
#include <vector>

#include "crystallography/Crystal.h"
#include "crystallography/DiffractionSettings.h"
#include "crystallography/ScatteringFactors.h"
#include "crystallography/StructureFactorCalculator.h"

// Weak marking: an allowed reflexion below this fraction of the strongest
// becomes an "other absence".
inline constexpr float kWeakFraction = 2.220446e-16f;

// Sets every species' scattering-factor index from the table (species with an
// occupancy above 0.001); a type the table lacks gets index -1, so that it
// scatters nothing, and is listed once in the "Missing scattering factor
// data." alert.
void ResolveAtomTypes(CCrystal& crystal);

// A site's scattering factor at d*: the occupancy-weighted sum over its
// species with an occupancy above 0 and a valid table index.
float CalcScatteringFactor(const CCrystal::SiteRec& site, std::int32_t radiation, float dStar);

// The site's beta tensor (b11, b22, b33, b12, b13, b23; the mixed terms carry
// the factor 2): the stored betas for type 3, converted from U with the
// crystal's reciprocal lengths for type 2; zeros for other types.
void GetSiteBeta(const CCrystal& crystal, const CCrystal::SiteRec& site, double beta[6]);
// The site's displacement factor for the reflexion as the asymmetric-unit
// site sees it (the identity image): 1 for type 0, exp(-B d*²/4) for type 1,
// exp(-h beta h) for types 2 and 3.
float CalcDebyeWaller(const CCrystal& crystal, const CCrystal::SiteRec& site, const CCrystal::ReflexionRec& r);

// Converts the U tensors of type-2 sites to beta tensors (type 3) when the
// crystal applies displacement factors; always true.
bool ConvertUToBeta(CCrystal& crystal);

// All three species with equal atom types and exactly equal occupancies.
bool SameSiteSpecies(const CCrystal::SiteRec& site, const CCrystal::SiteRec& previous);

// F and |F|² of one reflexion with status 2 (others are left alone); true.
bool CalcStructureFactor(const CCrystal& crystal, std::int32_t radiation, CCrystal::ReflexionRec& r);

// Classification, the structure factors of every allowed reflexion, the
// strongest intensity and the weak marking.
void CalcIntensities(CCrystal& crystal, const DiffractionSettings& settings);

// Status 2 becomes 5 where the intensity is below kWeakFraction of the
// crystal's maximum; nothing is marked while the maximum is 0.
void MarkWeakReflexions(CCrystal& crystal);
