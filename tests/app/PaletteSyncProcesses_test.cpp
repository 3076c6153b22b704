// A running copy of the program takes the palettes' sync records over its
// instance socket, as it takes "AreYouMe": the record another copy's help
// viewer publishes after a move reaches this copy's viewer.
#include <gtest/gtest.h>

#include <QProcess>

#include "QtTestApp.h"
#include "ProgramProcesses.h"
#include "app/InstanceHandOver.h"
#include "platform/InstanceSocket.h"
#include "toolkit/QVHelpViewer.h"

namespace {

using PaletteSyncProcesses = ProgramProcesses;

TEST_F(PaletteSyncProcesses, ARunningCopyTakesThePalettesRecords)
{
    StartEmptyFirst();
    ASSERT_EQ(Ask(CInstanceHandOver::kAreYouMe), "1");
    const QStringList peers = probe_->Peers();
    ASSERT_EQ(peers.size(), 1);

    // What a help viewer of another copy publishes, written by a real viewer.
    CQVHelpViewer viewer;
    viewer.setGeometry(40, 50, 300, 200);
    QByteArray record(CQVHelpViewer::kSyncStateSize, '\0');
    viewer.WriteSyncState(record);
    const QString name = QString::fromLatin1(CQVPalette::kSyncMessageName);
    EXPECT_TRUE(probe_->SendTo(peers[0], name, record, CQVPalette::kSyncTimeoutMs));
    // A record of another kind or size is taken too, and left unapplied.
    EXPECT_TRUE(probe_->SendTo(peers[0], name, QByteArray(16, 'x'), CQVPalette::kSyncTimeoutMs));
    // The copy goes on answering.
    EXPECT_EQ(Ask(CInstanceHandOver::kAreYouMe), "1");
}

// The same in a runtime folder too long for a socket's address.
class PaletteSyncInALongRuntimeFolder : public ProgramProcesses, public testing::WithParamInterface<std::size_t> {
protected:
    PaletteSyncInALongRuntimeFolder() { runtimeBytes_ = GetParam(); }
};

TEST_P(PaletteSyncInALongRuntimeFolder, ARunningCopyTakesThePalettesRecords)
{
    StartEmptyFirst();
    const QStringList peers = probe_->Peers();
    ASSERT_EQ(peers.size(), 1);
    CQVHelpViewer viewer;
    viewer.setGeometry(40, 50, 300, 200);
    QByteArray record(CQVHelpViewer::kSyncStateSize, '\0');
    viewer.WriteSyncState(record);
    EXPECT_EQ(probe_->SendToAll(QString::fromLatin1(CQVPalette::kSyncMessageName), record, CQVPalette::kSyncTimeoutMs),
              1);
}

INSTANTIATE_TEST_SUITE_P(Bytes, PaletteSyncInALongRuntimeFolder, testing::Values(std::size_t(120), std::size_t(200)));

} // namespace
