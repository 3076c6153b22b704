// Plot settings written to a session file and read back, as the tools meet
// them when a user saves and reopens a session.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "crystallography/Crystal.h"
#include "files/ZPSessionFile.h"
#include "framework-core/TextConvert.h"
#include "records/PlotSettings.h"
#include "records/WindowState.h"

inline ::testing::AssertionResult ThroughSession(const CPlotSettings& settings, const std::string& folder,
                                                 CPlotSettings& read)
{
    const std::u16string path = Utf8ToUtf16((std::filesystem::path(folder) / "tools.zpdf").string());
    CCrystal crystal;
    CWindowState window(true);
    if (!CZPSessionFile::SaveSession(path, crystal, settings, window))
        return ::testing::AssertionFailure() << "the session was not written";
    CCrystal readCrystal;
    CWindowState readWindow(true);
    CZPSessionFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite))
        return ::testing::AssertionFailure() << "the session does not open";
    if (!file.Import(&readCrystal, &read, &readWindow, 0))
        return ::testing::AssertionFailure() << "the session does not read";
    return ::testing::AssertionSuccess();
}
