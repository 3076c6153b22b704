// A diffraction frame with its document on the offscreen platform, with
// preferences and lock files in a folder of the test's own and the engine's
// table loaded; alerts go to standard error.
#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "QtTestApp.h"
#include "TestFolder.h"
#include "crystallography/ScatteringFactors.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/ZeltaDoc.h"
#include "framework-core/Report.h"
#include "framework/AppPreferences.h"
#include "framework/DocWnd.h"
#include "graphics/EngineStartup.h"

class DiffractionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeTestFolder("diffraction");
        ASSERT_FALSE(folder.empty());
        UsePrivateSettingsFolders(folder);
        SetQuietMode(true);
        ASSERT_TRUE(InitEngineAtStartup());
        ASSERT_TRUE(LoadScatteringFactors());
        frame = new CDiffractWnd();
        SetMainWnd(frame);
        ASSERT_TRUE(frame->CreateFrame());
        doc = frame->GetDocument();
        CZeltaDoc::SaveAsPrompt() = [this](CZeltaDoc&, const QString& suggested) {
            ++saveAsAsked;
            lastSuggested = suggested;
            return saveAsAnswer;
        };
        CZeltaDoc::SaveChangesPrompt() = [this](CZeltaDoc&) {
            ++saveChangesAsked;
            return CZeltaDoc::kSaveNo;
        };
    }
    void TearDown() override
    {
        SetMainWnd(nullptr);
        delete frame;
        QCoreApplication::processEvents();
        std::filesystem::remove_all(folder);
    }
    // The frame on screen at 1200 x 700, as the toolbar and info bar tests
    // need it.
    void ShowFrame()
    {
        frame->resize(1200, 700);
        frame->show();
        QCoreApplication::processEvents();
    }

    static QString Sample(const char* name) { return QStringLiteral(ZP_SOURCE_DIR "/resources/samples/") + name; }
    QString InFolder(const QString& name) const { return QString::fromStdString(folder) + QLatin1Char('/') + name; }

    std::string folder;
    CDiffractWnd* frame = nullptr;
    CZeltaDoc* doc = nullptr;
    int saveAsAsked = 0;
    int saveChangesAsked = 0;
    QString saveAsAnswer;
    QString lastSuggested;
};
