// The engine's structure factors for every bundled sample against the
// straightforward double sum over the sample's stored positions, for X-rays
// and neutrons, whatever shortcut the engine takes for the sample's list.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <filesystem>
#include <string>
#include <vector>

#include "AlertRecorder.h"
#include "../crystallography/StructureFactorReference.h"
#include "crystallography/Recompute.h"
#include "crystallography/ScatteringFactors.h"
#include "files/ZPCrystalFile.h"
#include "framework-core/Exception.h"
#include "framework-core/Report.h"
#include "framework-core/TextConvert.h"

namespace fs = std::filesystem;
using namespace sf_reference;

TEST(SampleStructureFactors, EngineAgreesWithDirectSum)
{
    ASSERT_TRUE(LoadScatteringFactors(Utf8ToUtf16((fs::path(ZP_SOURCE_DIR) / "resources" / "ASF.dat").string())));
    AlertRecorder recorder;
    const std::vector<std::uint32_t>& alerts = recorder.codes;
    std::vector<fs::path> samples;
    // Directory order is unspecified, so the paths are sorted below to give the same sequence of
    // samples on each run.
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(ZP_SOURCE_DIR) / "resources" / "samples"))
        samples.push_back(e.path());
    std::sort(samples.begin(), samples.end());
    // Guards against an empty or incomplete folder, with which the loop would pass while comparing
    // little or nothing.
    ASSERT_GE(samples.size(), 7u);

    for (const fs::path& path : samples) {
        SCOPED_TRACE(path.filename().string());
        CCrystal read;
        CZPCrystalFile file;
        ASSERT_TRUE(file.Open(Utf8ToUtf16(path.string()), CFile::modeRead | CFile::shareDenyWrite));
        ASSERT_TRUE(file.Import(&read, nullptr, nullptr, 0));
        ASSERT_FALSE(read.positions.empty());
        for (std::int32_t radiation : {kRadiationXRays, kRadiationNeutrons}) {
            SCOPED_TRACE(radiation);
            // Both radiations start from the sample as read, so nothing computed for X-rays
            // carries over into the neutron pass.
            CCrystal c = read;
            DiffractionSettings settings;
            settings.mode = kModeReciprocalLattice;
            settings.radiation = radiation;
            // For X-rays the Bragg limit is half the wavelength, 0.25 Å, so dMin and not the
            // wavelength ends the list.
            settings.lambdaXRay = 0.5f;
            settings.dMin = 0.6f;
            settings.restrictNumRefs = false;
            ASSERT_TRUE(UpdateDiffraction(&c, &settings));
            const std::vector<PositionSource> sources = Sources(c, c.spaceGroup.GetGeneralPositions());
            double strongest = 0.0, worst = 0.0;
            int compared = 0;
            for (const CCrystal::ReflexionRec& r : c.reflexions) {
                // Other absences stay in the comparison: their terms cancel, and the engine has to
                // arrive at that near-zero sum as well.
                if (r.status != kReflexionAllowed && r.status != kReflexionOtherAbsence) continue;
                const std::complex<double> ref = ReferenceF(c, sources, radiation, r);
                strongest = std::max(strongest, std::abs(ref));
                // The modulus of the complex difference catches phase errors too: 3+4i and 4+3i
                // have the same |F| of 5 but lie 1.41 apart.
                worst = std::max(worst, std::abs(std::complex<double>(r.fReal, r.fImag) - ref));
                ++compared;
            }
            EXPECT_GT(compared, 50);
            ASSERT_GT(strongest, 0.0);
            // The error is measured against the strongest reflexion, not each one's own |F|,
            // because rounding in cancelling sums would make the relative error of weak ones
            // meaningless. With a strongest |F| of 200, a deviation must stay below 0.002.
            EXPECT_LT(worst / strongest, 1e-5) << compared << " reflexions";
        }
    }
    EXPECT_TRUE(alerts.empty());
    SetAlertHandler({});
    SetQuietMode(true);
}
