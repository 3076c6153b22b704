// The bundled sample crystals as the native reader gives them, and the
// program's own scattering-factor table, for tests that recompute samples.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "crystallography/Crystal.h"
#include "crystallography/ScatteringFactors.h"
#include "files/ZPCrystalFile.h"
#include "framework-core/TextConvert.h"

// Loads resources/ASF.dat as the process-wide table, once per process.
inline void LoadSampleElements()
{
    static const bool loaded = LoadScatteringFactors(Utf8ToUtf16(std::string(ZP_SOURCE_DIR) + "/resources/ASF.dat"));
    ASSERT_TRUE(loaded);
}

// resources/samples/<name> read with the native reader.
inline CCrystal ReadSample(const char* name)
{
    CCrystal crystal;
    CZPCrystalFile file;
    const std::string path = std::string(ZP_SOURCE_DIR) + "/resources/samples/" + name;
    EXPECT_TRUE(file.Open(Utf8ToUtf16(path), CFile::modeRead | CFile::shareDenyWrite)) << path;
    EXPECT_TRUE(file.Import(&crystal, nullptr, nullptr, 0)) << path;
    return crystal;
}
