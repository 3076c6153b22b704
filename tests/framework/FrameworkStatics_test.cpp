/*
 * Exercises the startup routine that builds the framework's static objects slot by slot, and the
 * accessors that hand those objects out. The fixture points the runtime folder at a private
 * directory, and the tests register recording or throwing builders before running the
 * initialisation. The list of slots built and the recorded calls then show order, skipping and
 * failure. Registered builders outlive a test, so the fixture puts them back afterwards.
 */
#include "AlertRecorder.h"
#include "framework/FrameworkStatics.h"

#include "framework-core/Exception.h"
#include "framework/Mutex.h"
#include "framework/PrefValue.h"
#include "framework-core/Report.h"
#include "crystallography/ScatteringFactors.h"
#include "framework/Sound.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// The builders of the slots that layers above the framework fill, recording
// when they run.
std::vector<QVStatic> gUpperLayerCalls;
// A builder is registered as a plain function pointer and gets no argument, so the slot is baked
// in as a template parameter and each instantiation logs its own.
template <QVStatic S>
void Record()
{
    gUpperLayerCalls.push_back(S);
}

class FrameworkStaticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The named preferences mutex keeps its lock file in a private folder.
        const char* base = std::getenv("ZP_TEST_TMP");
        // Computed once, at the first SetUp; with ZP_TEST_TMP unset it is /tmp/statics-run.
        static const std::string runtime = std::string(base ? base : "/tmp") + "/statics-run";
        QDir().mkpath(QString::fromStdString(runtime));
        ::chmod(runtime.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        gUpperLayerCalls.clear();
    }
    // Five slots go back to having no builder, while kAltKeyListeners gets its real one again.
    // Without this a recording or throwing builder would leak into the next test run in the same
    // process.
    void TearDown() override
    {
        for (QVStatic s : {QVStatic::kGraphicsObjects, QVStatic::kMenuMaps, QVStatic::kToolkitLocks,
                           QVStatic::kToolkitContainer, QVStatic::kHelpViewerFactory})
            QVSetStaticBuilder(s, nullptr);
        QVSetStaticBuilder(QVStatic::kAltKeyListeners, &QVBuildAltKeyListeners);
    }
};

TEST_F(FrameworkStaticsTest, BuiltInTheFixedOrder)
{
    // Registered deliberately out of build order: the help viewer factory comes first here but
    // eighteenth in the expected list.
    QVSetStaticBuilder(QVStatic::kHelpViewerFactory, &Record<QVStatic::kHelpViewerFactory>);
    QVSetStaticBuilder(QVStatic::kGraphicsObjects, &Record<QVStatic::kGraphicsObjects>);
    QVSetStaticBuilder(QVStatic::kAltKeyListeners, &Record<QVStatic::kAltKeyListeners>);
    QVSetStaticBuilder(QVStatic::kToolkitContainer, &Record<QVStatic::kToolkitContainer>);
    QVSetStaticBuilder(QVStatic::kMenuMaps, &Record<QVStatic::kMenuMaps>);
    QVSetStaticBuilder(QVStatic::kToolkitLocks, &Record<QVStatic::kToolkitLocks>);

    ASSERT_TRUE(InitFrameworkStatics());
    // All 19 slots, since the six registered here join those that need no registration in this
    // test.
    const std::vector<QVStatic> expected = {
        QVStatic::kAltKeyListeners,  QVStatic::kSoundCache,          QVStatic::kProductGuid,
        QVStatic::kEmptyString,      QVStatic::kPrefsMutex,          QVStatic::kPreferenceSetLock,
        QVStatic::kCommandLineMarks, QVStatic::kAppPathText,         QVStatic::kGraphicsObjects,
        QVStatic::kElementSymbolMap, QVStatic::kStatusRegistry,      QVStatic::kStatusText,
        QVStatic::kMenuMaps,         QVStatic::kHelpViewerStateGuid, QVStatic::kToolkitLocks,
        QVStatic::kToolkitContainer, QVStatic::kAlertFonts,          QVStatic::kHelpViewerFactory,
        QVStatic::kRichTextMark,
    };
    EXPECT_EQ(FrameworkStaticsBuilt(), expected);
    // The other layers' objects were built in their places, registration order notwithstanding.
    EXPECT_EQ(gUpperLayerCalls, (std::vector<QVStatic>{QVStatic::kAltKeyListeners, QVStatic::kGraphicsObjects,
                                                       QVStatic::kMenuMaps, QVStatic::kToolkitLocks,
                                                       QVStatic::kToolkitContainer, QVStatic::kHelpViewerFactory}));
}

TEST_F(FrameworkStaticsTest, SlotsWithoutABuilderAreSkipped)
{
    ASSERT_TRUE(InitFrameworkStatics());
    const std::vector<QVStatic> built = FrameworkStaticsBuilt();
    // The 19 slots of the full list less the five that TearDown clears; kAltKeyListeners still
    // counts because its real builder stays registered.
    EXPECT_EQ(built.size(), 14u);
    EXPECT_EQ(built.front(), QVStatic::kAltKeyListeners);
    EXPECT_EQ(built.back(), QVStatic::kRichTextMark);
    EXPECT_TRUE(gUpperLayerCalls.empty());
}

TEST_F(FrameworkStaticsTest, TheObjectsAndTheirValues)
{
    ASSERT_TRUE(InitFrameworkStatics());
    EXPECT_EQ(QVProductGuid(), QUuid(QStringLiteral("{5b0e7c21-93fa-4d6e-b814-2c9f60a7d3e5}")));
    EXPECT_FALSE(QVHelpViewerStateGuid().isNull());
    EXPECT_NE(QVHelpViewerStateGuid(), QVProductGuid());
    EXPECT_TRUE(QVEmptyString().isEmpty());
    const QVCommandLineMarkSet& marks = QVCommandLineMarks();
    // Joining the four marks checks each value and its field in a single comparison.
    EXPECT_EQ(marks.star + marks.ampersand + marks.question + marks.exclamation, QStringLiteral("*&?!"));
    EXPECT_EQ(QVAlertFonts().bold, QStringLiteral("Arial Bold"));
    EXPECT_EQ(QVAlertFonts().regular, QStringLiteral("Arial"));
    EXPECT_EQ(QVAlertFonts().code, QStringLiteral("Verdana"));
    EXPECT_EQ(QVRichTextMark(), QStringLiteral("{\\rtf"));
    EXPECT_TRUE(QVSoundCache().empty());
    EXPECT_FALSE(GetAtomicMassTable().empty());
    // The named mutex exists and works across its users.
    EXPECT_TRUE(PrefsMutex().IsValid());
    EXPECT_TRUE(PrefsMutex().Lock(CQVMutexBase::kInfinite, nullptr));
    EXPECT_TRUE(PrefsMutex().Unlock());

    // Building again gives the same objects.
    const QUuid* guid = &QVProductGuid();
    // Writes through the returned reference, so a second initialisation that rebuilt or reset the
    // object would lose the path or move the address.
    QString& appPath = QVAppPathText();
    appPath = QStringLiteral("/opt/zephyrolancia");
    ASSERT_TRUE(InitFrameworkStatics());
    EXPECT_EQ(&QVProductGuid(), guid);
    EXPECT_EQ(QVAppPathText(), QStringLiteral("/opt/zephyrolancia"));
}

// Stands in for a builder whose object fails; the exception has to be caught by the
// initialisation, which turns it into an alert and a false result.
void CannotBeBuilt() { QVThrow<CQVXCantCreateMutex>(4, 13, __LINE__); }

TEST_F(FrameworkStaticsTest, AnObjectThatCannotBeBuiltIsReported)
{
    std::vector<std::uint32_t> alerts;
    {
        // The recorder lives only in the inner block, so its codes are copied out before it is
        // destroyed.
        AlertRecorder recorder;
        QVSetStaticBuilder(QVStatic::kGraphicsObjects, &CannotBeBuilt);
        QVSetStaticBuilder(QVStatic::kMenuMaps, &Record<QVStatic::kMenuMaps>);
        EXPECT_FALSE(InitFrameworkStatics());
        alerts = recorder.codes;
    }
    EXPECT_EQ(alerts, std::vector<std::uint32_t>{CQVXCantCreateMutex::kCode});
    // The others are built all the same.
    const std::vector<QVStatic> built = FrameworkStaticsBuilt();
    // A slot whose builder threw is left out of the built list, while the later kMenuMaps and the
    // last slot still appear.
    EXPECT_EQ(std::count(built.begin(), built.end(), QVStatic::kGraphicsObjects), 0);
    EXPECT_EQ(gUpperLayerCalls, std::vector<QVStatic>{QVStatic::kMenuMaps});
    EXPECT_EQ(built.back(), QVStatic::kRichTextMark);
}

} // namespace
