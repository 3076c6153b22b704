#include "QtTestApp.h"
#include "TestFolder.h"
#include "platform/InstanceSocket.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class InstanceSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = MakeTestFolder("isock");
        ASSERT_FALSE(dir.empty());
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Writes raw bytes to a socket and waits (serving both ends) for it to be closed.
    static bool ClosedAfter(const QString& peer, const QByteArray& bytes)
    {
        QLocalSocket raw;
        raw.connectToServer(peer);
        QElapsedTimer t;
        t.start();
        while (raw.state() == QLocalSocket::ConnectingState && t.elapsed() < 2000) QCoreApplication::processEvents();
        raw.write(bytes);
        raw.flush();
        while (raw.state() == QLocalSocket::ConnectedState && t.elapsed() < 2000) {
            QCoreApplication::processEvents();
            raw.waitForReadyRead(10);
        }
        return raw.state() == QLocalSocket::UnconnectedState;
    }

    std::string dir;
};

TEST_F(InstanceSocketTest, RequestAndReplyBetweenTwoSockets)
{
    CInstanceSocket a(QStringLiteral("zp-test")), b(QStringLiteral("zp-test"));
    ASSERT_TRUE(a.Listen()) << a.ErrorText().toStdString();
    ASSERT_TRUE(b.Listen()) << b.ErrorText().toStdString();
    EXPECT_TRUE(QFileInfo(a.SocketPath()).path().startsWith(QString::fromStdString(dir)));
    EXPECT_EQ(QFileInfo(QFileInfo(a.SocketPath()).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_EQ(a.Peers(), QStringList{b.SocketPath()});

    QByteArray seen;
    b.SetHandler(QStringLiteral("Echo"), [&](const QByteArray& payload, bool& handled) {
        seen = payload;
        handled = true;
        return payload + "!";
    });
    QByteArray reply;
    ASSERT_TRUE(a.SendTo(b.SocketPath(), QStringLiteral("Echo"), QByteArray("hello\0x", 7), 2000, &reply));
    EXPECT_EQ(seen, QByteArray("hello\0x", 7));
    EXPECT_EQ(reply, QByteArray("hello\0x!", 8));

    // A name nobody handles, or a handler that declines, is no reply.
    EXPECT_FALSE(a.SendTo(b.SocketPath(), QStringLiteral("Other"), "x", 2000));
    b.SetHandler(QStringLiteral("Echo"), [](const QByteArray&, bool& handled) {
        handled = false;
        return QByteArray("ignored");
    });
    EXPECT_FALSE(a.SendTo(b.SocketPath(), QStringLiteral("Echo"), "x", 2000));
}

TEST_F(InstanceSocketTest, SendToAllReachesEveryOtherInstanceButNotItself)
{
    CInstanceSocket a(QStringLiteral("zp-test")), b(QStringLiteral("zp-test")), c(QStringLiteral("zp-test"));
    ASSERT_TRUE(a.Listen() && b.Listen() && c.Listen());
    int calls[3] = {0, 0, 0};
    CInstanceSocket* all[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        all[i]->SetHandler(QStringLiteral("Ping"), [&calls, i](const QByteArray&, bool& handled) {
            ++calls[i];
            handled = true;
            return QByteArray::number(i);
        });
    }
    std::vector<CInstanceSocket::Reply> replies;
    EXPECT_EQ(a.SendToAll(QStringLiteral("Ping"), {}, 2000, &replies), 2);
    EXPECT_EQ(calls[0], 0);
    EXPECT_EQ(calls[1], 1);
    EXPECT_EQ(calls[2], 1);
    ASSERT_EQ(replies.size(), 2u);
}

TEST_F(InstanceSocketTest, AStaleSocketIsSkippedAndRemoved)
{
    CInstanceSocket a(QStringLiteral("zp-test"));
    ASSERT_TRUE(a.Listen());
    QString stale;
    {
        CInstanceSocket gone(QStringLiteral("zp-test"));
        ASSERT_TRUE(gone.Listen());
        stale = gone.SocketPath();
    }
    // An instance that died leaves its socket file behind.
    {
        QLocalServer server;
        ASSERT_TRUE(server.listen(stale));
        server.setSocketOptions(QLocalServer::UserAccessOption);
        // Closing a QLocalServer removes the file; keep a copy of the node.
        ASSERT_EQ(::link(QFile::encodeName(stale).constData(), QFile::encodeName(stale + ".keep").constData()), 0);
    }
    ASSERT_TRUE(QFile::rename(stale + ".keep", stale));
    EXPECT_EQ(a.SendToAll(QStringLiteral("Ping"), {}, 1000), 0);
    EXPECT_FALSE(QFileInfo::exists(stale));
}

TEST_F(InstanceSocketTest, APeerThatNeverAnswersTimesOut)
{
    CInstanceSocket a(QStringLiteral("zp-test"));
    ASSERT_TRUE(a.Listen());
    QLocalServer silent;
    const QString path = CInstanceSocket::ChannelFolder(QStringLiteral("zp-test")) + QStringLiteral("/silent.sock");
    ASSERT_TRUE(silent.listen(path));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(a.SendTo(path, QStringLiteral("Ping"), "x", 300));
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_LT(t.elapsed(), 3000);
}

TEST_F(InstanceSocketTest, MalformedRequestsAreDroppedAndTheReceiverGoesOn)
{
    CInstanceSocket a(QStringLiteral("zp-test")), b(QStringLiteral("zp-test"));
    ASSERT_TRUE(a.Listen() && b.Listen());
    int calls = 0;
    b.SetHandler(QStringLiteral("Ping"), [&](const QByteArray&, bool& handled) {
        ++calls;
        handled = true;
        return QByteArray();
    });
    QByteArray tooLong = CInstanceSocket::EncodeRequest(QStringLiteral("Ping"), "x");
    tooLong[4 + 2 + 4] = '\xFF'; // payload length far beyond the limit
    tooLong[4 + 2 + 4 + 3] = '\x7F';
    const QByteArray cases[] = {
        QByteArray("GET / HTTP/1.0\r\n\r\n"),
        QByteArray("ZPIM\0\0", 6),                                      // empty name
        tooLong,
    };
    for (const QByteArray& bytes : cases) EXPECT_TRUE(ClosedAfter(b.SocketPath(), bytes)) << bytes.toHex().toStdString();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(a.SendTo(b.SocketPath(), QStringLiteral("Ping"), {}, 2000));
    EXPECT_EQ(calls, 1);
}

} // namespace
