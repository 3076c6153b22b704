// Replays every saved fuzz input of the settings store and the preference
// values (each target's seed corpus and every input that ever broke it)
// through the targets' own entry functions, so a fault the fuzzer found stays
// fixed. Run under the sanitizers of `make test`.
#include <gtest/gtest.h>

#include "FuzzReplay.h"
#include "fuzz/PreferencesFuzz.h"
#include "fuzz/RegistryStoreFuzz.h"

TEST(FuzzReplay, RegistryText)
{
    ASSERT_GE(Inputs("registry_store", "corpus").size(), 2u);
    // The seeds are stores the program wrote: all of them parse.
    EXPECT_GE(Replay("registry_store", &FuzzRegistryText), 2);
}

TEST(FuzzReplay, PreferenceStore)
{
    ASSERT_GE(Inputs("preferences", "corpus").size(), 2u);
    EXPECT_GE(Replay("preferences", &FuzzPreferenceStore), 2);
}
