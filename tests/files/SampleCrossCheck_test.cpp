// End-to-end check of the bundled sample crystals against an independent
// crystallography library: each sample is read with the native reader and
// recomputed by the engine for X-rays and for neutrons, and every reference
// reflexion of SampleReferences.h (scripts/gen_sample_references.py, from the
// published structures, not from the sample files) is compared: d, |F|, the
// phase, the classification; the listed absences must come out absent, and
// the counts of all and of allowed reflexions down to a d must agree.
// Test label: threads (the engine's OpenMP loops)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "AlertRecorder.h"
#include "crystallography/Absences.h"
#include "crystallography/Crystal.h"
#include "framework-core/Exception.h"
#include "crystallography/Recompute.h"
#include "crystallography/ReflexionGeneration.h"
#include "framework-core/Report.h"
#include "AllowedSpacingReference.h"
#include "SampleCrystal.h"
#include "SampleReferences.h"

namespace {

// The engine sums up to 48 position terms (|f| up to 17 electrons or 10 fm)
// in single precision, and its table coefficients, cell, positions and U
// tensors are float roundings of the references' doubles: together a few
// parts in 1e6 of |F|, or about 1e-4 absolute where terms cancel. 0.2 % or
// 0.01 absolute leaves room for that and still catches a wrong occupancy,
// position, coefficient or displacement factor, each of which moves |F| by
// far more.
constexpr double kRelF = 2e-3;
constexpr double kAbsF = 0.01;
constexpr double kRelD = 1e-4;
// A reference written as 0: the terms cancel exactly (silicon's
// h + k + l = 4n + 2, allowed by the group but not by the site). The engine
// cancels such terms exactly too, so the reflexion is an "other absence".
constexpr double kZeroF = 1e-6;

double FTolerance(double f) { return std::max(kRelF * f, kAbsF); }

// Difference of two angles in degrees, modulo 360, in [0, 180].
double PhaseGap(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

struct Radiation {
    std::int32_t code;
    const char* name;
    double SampleReflexion::*f;
    double SampleReflexion::*phase;
};

const Radiation kRadiations[] = {
    {kRadiationXRays, "X-rays", &SampleReflexion::fX, &SampleReflexion::phaseX},
    {kRadiationNeutrons, "neutrons", &SampleReflexion::fN, &SampleReflexion::phaseN},
};

// The largest deviations seen for one sample and radiation.
struct Deviations {
    double d = 0.0;     // relative
    double f = 0.0;     // absolute
    double fRel = 0.0;  // relative, where |F| >= 1
    double phase = 0.0; // degrees
};

class SampleCrossCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadSampleElements(); }

    // Every alert (a missing scattering factor, a refused tensor, a
    // question) is a failure here: record them instead of answering.
    AlertRecorder recorder_;
    std::vector<std::uint32_t>& alerts_ = recorder_.codes;
};

using Indices = std::array<int, 3>;

} // namespace

TEST_F(SampleCrossCheck, EngineAgreesWithReferenceLibrary)
{
    for (const SampleReference& sample : kSampleReferences) {
        SCOPED_TRACE(sample.file);
        const CCrystal read = ReadSample(sample.file);
        ASSERT_FALSE(read.positions.empty());

        for (const Radiation& radiation : kRadiations) {
            SCOPED_TRACE(radiation.name);
            CCrystal crystal = read;
            DiffractionSettings settings;
            settings.mode = kModeReciprocalLattice;
            settings.radiation = radiation.code;
            settings.lambdaXRay = 0.5f; // Bragg limit 0.25 Å, below the d-min asked for
            settings.dMin = static_cast<float>(kSampleEngineDMin);
            settings.restrictNumRefs = false;
            ASSERT_TRUE(UpdateDiffraction(&crystal, &settings));

            std::map<Indices, const CCrystal::ReflexionRec*> byIndices;
            int countAbove = 0, allowedAbove = 0;
            for (const CCrystal::ReflexionRec& r : crystal.reflexions) {
                byIndices[{r.h, r.k, r.l}] = &r;
                if (r.status == kReflexionOrigin || 1.0 / r.dStar < kSampleCountD) continue;
                ++countAbove;
                if (r.status == kReflexionAllowed || r.status == kReflexionOtherAbsence) ++allowedAbove;
            }
            // Generation and classification as a whole.
            EXPECT_EQ(countAbove, sample.countAbove);
            EXPECT_EQ(allowedAbove, sample.allowedCountAbove);

            Deviations worst;
            for (const SampleReflexion& ref : sample.reflexions) {
                SCOPED_TRACE(testing::Message() << "(" << ref.h << " " << ref.k << " " << ref.l << ")");
                const auto it = byIndices.find({ref.h, ref.k, ref.l});
                ASSERT_NE(it, byIndices.end()) << "not generated";
                const CCrystal::ReflexionRec& r = *it->second;

                const double d = 1.0 / r.dStar;
                worst.d = std::max(worst.d, std::fabs(d - ref.d) / ref.d);
                EXPECT_NEAR(d, ref.d, kRelD * ref.d);

                const double fRef = ref.*radiation.f;
                const double f = std::hypot(static_cast<double>(r.fReal), static_cast<double>(r.fImag));
                worst.f = std::max(worst.f, std::fabs(f - fRef));
                if (fRef >= 1.0) worst.fRel = std::max(worst.fRel, std::fabs(f - fRef) / fRef);
                EXPECT_NEAR(f, fRef, FTolerance(fRef));

                if (fRef < kZeroF) {
                    EXPECT_EQ(r.status, kReflexionOtherAbsence) << "F " << r.fReal << " " << r.fImag;
                    continue;
                }
                EXPECT_EQ(r.status, kReflexionAllowed);
                // The phase where |F| is well above its tolerance (there the
                // tolerance subtends at most 0.1 rad), to the angle it subtends.
                if (fRef >= 10.0 * kAbsF) {
                    const double phase = std::atan2(static_cast<double>(r.fImag), static_cast<double>(r.fReal)) *
                                         kRadToDeg;
                    const double gap = PhaseGap(phase, ref.*radiation.phase);
                    worst.phase = std::max(worst.phase, gap);
                    EXPECT_LE(gap, FTolerance(fRef) / fRef * kRadToDeg)
                        << "phase " << phase << ", reference " << ref.*radiation.phase;
                }
            }

            for (const SampleAbsence& a : sample.absences) {
                const auto it = byIndices.find({a.h, a.k, a.l});
                ASSERT_NE(it, byIndices.end()) << "(" << a.h << " " << a.k << " " << a.l << ") not generated";
                EXPECT_EQ(it->second->status, a.status) << "(" << a.h << " " << a.k << " " << a.l << ")";
            }

            std::printf("%-17s %-9s %3zu reflexions  max |dd|/d %.1e  max |dF| %.1e (rel %.1e)  max dphase %.1e deg\n",
                        sample.file, radiation.name, sample.reflexions.size(), worst.d, worst.f, worst.fRel, worst.phase);
        }
    }
    EXPECT_TRUE(alerts_.empty()) << alerts_.size() << " alerts, the first " << alerts_.front();
}

// The largest spacing that diffracts is that of the lowest allowed reflexion,
// not of the shortest lattice vector (gemmi, scripts/gen_allowed_spacings.py):
// a wavelength just above twice it leaves absences only, one just below does not.
TEST_F(SampleCrossCheck, LowestAllowedReflexionBoundsTheWavelength)
{
    for (const AllowedSpacingReference& ref : kAllowedSpacings) {
        SCOPED_TRACE(ref.file);
        CCrystal crystal = ReadSample(ref.file);
        DiffractionSettings settings;
        settings.mode = kModeReciprocalLattice;
        settings.radiation = kRadiationXRays;
        settings.restrictNumRefs = false;
        ASSERT_TRUE(UpdateDiffraction(&crystal, &settings));
        EXPECT_NEAR(1.0 / ShortestLatticeDStar(crystal.GStar), ref.latticeDMax, kRelD * ref.latticeDMax);
        const double allowed = 1.0 / LowestAllowedDStar(crystal);
        EXPECT_NEAR(allowed, ref.allowedDMax, kRelD * ref.allowedDMax);
        for (const double factor : {0.999, 1.001}) {
            const float lambda = static_cast<float>(2.0 * allowed * factor);
            crystal.reflexions.clear();
            if (GenerateReflexions(crystal, false, lambda / 2.0f, 0, lambda)) ClassifyReflexions(crystal);
            const bool any = std::any_of(crystal.reflexions.begin(), crystal.reflexions.end(),
                                         [](const CCrystal::ReflexionRec& r) { return r.status == kReflexionAllowed; });
            EXPECT_EQ(any, factor < 1.0) << lambda;
            // Where the lowest allowed reflexion is the shortest lattice
            // vector, the generation itself says that nothing is left.
            for (const std::uint32_t code : alerts_) EXPECT_EQ(code, 22746u);
            EXPECT_EQ(alerts_.empty(), any || ref.allowedDMax < ref.latticeDMax);
            alerts_.clear();
        }
    }
}
