// Replays every saved fuzz input of the readers without Qt (each target's
// seed corpus and every input that ever crashed it) through the targets' own
// entry functions, so a fault the fuzzer found stays fixed. Run under the
// sanitizers of `make test`.
#include <gtest/gtest.h>

#include "FuzzReplay.h"
#include "crystallography/ScatteringFactors.h"
#include "framework-core/TextConvert.h"
#include "fuzz/CrystalFileFuzz.h"
#include "fuzz/ScatteringFactorsFuzz.h"
#include "fuzz/SessionFileFuzz.h"
#include "fuzz/SpaceGroupFuzz.h"

TEST(FuzzReplay, NativeCrystalFile)
{
    ASSERT_GE(Inputs("native_crystal", "corpus").size(), 7u);
    // The seeds are the sample crystals: at least those are read.
    EXPECT_GE(Replay("native_crystal", &FuzzNativeCrystalFile), 7);
}

TEST(FuzzReplay, LegacyCrystalFile)
{
    ASSERT_GE(Inputs("legacy_crystal", "corpus").size(), 3u);
    EXPECT_GE(Replay("legacy_crystal", &FuzzLegacyCrystalFile), 3);
}

TEST(FuzzReplay, SessionFile)
{
    LoadScatteringFactors(Utf8ToUtf16(std::string(ZP_SOURCE_DIR) + "/resources/ASF.dat"));
    ASSERT_GE(Inputs("session", "corpus").size(), 3u);
    EXPECT_GE(Replay("session", &FuzzSessionFile), 3);
}

TEST(FuzzReplay, SpaceGroupText)
{
    ASSERT_GE(Inputs("space_group", "corpus").size(), 9u);
    // The named seeds are table symbols in each spelling: all of them name a group.
    EXPECT_GE(Replay("space_group", &FuzzSpaceGroupText), 9);
}

TEST(FuzzReplay, ScatteringFactorTable)
{
    ASSERT_GE(Inputs("scattering_factors", "corpus").size(), 2u);
    // The seeds are the shipped table and small sound tables.
    EXPECT_GE(Replay("scattering_factors", &FuzzScatteringFactorTable), 2);
    // The shipped table again, for whatever runs next in this process.
    EXPECT_TRUE(LoadScatteringFactors(Utf8ToUtf16(std::string(ZP_SOURCE_DIR) + "/resources/ASF.dat")));
}
