/*
 * Checks how instances of a program find each other, exchange requests and refuse other users,
 * with several sockets in one process and, for the other user, a forked child. Sockets made with
 * the same channel name meet in one folder below XDG_RUNTIME_DIR, which the fixture points at a
 * fresh test folder, so a test meets only its own peers. A socket must listen before others can
 * reach it; a request then runs the handler set under its name, and the handler's handled flag
 * decides whether the sender gets a reply. The waiting loops written here keep the event loop
 * running, because the sockets under test live in this same process.
 */
#include "QtTestApp.h"
#include "TestFolder.h"
#include "TimeScale.h"
#include "platform/InstanceSocket.h"
#include "platform/SocketAddress.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class InstanceSocketTest : public ::testing::Test {
protected:
    // The environment must be set before a test makes its first socket, since the channel folder
    // is derived from it.
    void SetUp() override
    {
        dir = MakeTestFolder("isock");
        ASSERT_FALSE(dir.empty());
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("XDG_CACHE_HOME");
        std::system(("rm -rf '" + dir + "'").c_str());
    }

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
        // The receiver runs on this same thread, so its events must be processed for it to read
        // the bytes and hang up. The short wait on the raw socket is what lets this end notice the
        // closing.
        while (raw.state() == QLocalSocket::ConnectedState && t.elapsed() < ScaledMs(2000)) {
            QCoreApplication::processEvents();
            raw.waitForReadyRead(10);
        }
        return raw.state() == QLocalSocket::UnconnectedState;
    }

    std::string dir;
};

// Another local user, played by "nobody": only where the tests run as root.
struct OtherUser {
    uid_t uid;
    gid_t gid;
};
// Gives nothing unless the tests run as root, since only root can turn into another user. The ids
// are copied out because getpwnam returns a shared record that a later call may overwrite.
std::optional<OtherUser> Nobody()
{
    const passwd* pw = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
    if (!pw) return std::nullopt;
    return OtherUser{pw->pw_uid, pw->pw_gid};
}
// The order matters: once setuid has given up root, the groups could no longer be changed. There
// is no way back either, so only a forked child may call this.
bool Become(const OtherUser& user)
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

// A forked child's exit code (-1 when it did not exit); the parent's event
// loop keeps running meanwhile, so its sockets answer.
int WaitServing(pid_t child)
{
    int status = 0;
    QElapsedTimer t;
    t.start();
    // With WNOHANG, waitpid returns 0 as long as the child runs, so the loop ends as soon as it
    // has exited.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (t.elapsed() > ScaledMs(10000)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            // The status now tells of a kill, not an exit, so the function returns -1.
            break;
        }
        // Runs the event loop. A plain blocking wait would keep the listener from accepting the
        // child's connection, and the child would wait in vain.
        QTest::qWait(5);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True also when the other end has closed, as poll reports a hang-up unasked; the read that
// follows then returns 0. A timeout gives false.
bool Readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// The structure starts zeroed and one byte is held back from the copy, so the path always ends in
// a null; a longer one is cut. The tests call this before forking, which leaves the child with
// little more than system calls.
sockaddr_un Address(const QString& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof(addr.sun_path) - 1);
    return addr;
}

TEST_F(InstanceSocketTest, RequestAndReplyBetweenTwoSockets)
{
    CInstanceSocket a(QStringLiteral("zp-test")), b(QStringLiteral("zp-test"));
    ASSERT_TRUE(a.Listen()) << a.ErrorText().toStdString();
    ASSERT_TRUE(b.Listen()) << b.ErrorText().toStdString();
    EXPECT_TRUE(QFileInfo(a.SocketPath()).path().startsWith(QString::fromStdString(dir)));
    // The folder must not be readable by the group or by others; the later tests show that a
    // sender and a listener both insist on a private one.
    EXPECT_EQ(QFileInfo(QFileInfo(a.SocketPath()).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    // An instance does not count itself among its peers.
    EXPECT_EQ(a.Peers(), QStringList{b.SocketPath()});

    QByteArray seen;
    b.SetHandler(QStringLiteral("Echo"), [&](const QByteArray& payload, bool& handled) {
        seen = payload;
        handled = true;
        return payload + "!";
    });
    QByteArray reply;
    // The length 7 is given because the payload holds a null byte, at which a plain string would
    // end. The reply is one byte longer, for the added "!".
    ASSERT_TRUE(a.SendTo(b.SocketPath(), QStringLiteral("Echo"), QByteArray("hello\0x", 7), 2000, &reply));
    EXPECT_EQ(seen, QByteArray("hello\0x", 7));
    EXPECT_EQ(reply, QByteArray("hello\0x!", 8));

    // A name nobody handles, or a handler that declines, is no reply.
    EXPECT_FALSE(a.SendTo(b.SocketPath(), QStringLiteral("Other"), "x", 2000));
    // Replaces the handler set before under the same name. Its return value must be dropped, since
    // handled is false.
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
        // The index is captured by value, as the loop variable changes and is gone by the time the
        // handlers run; the counters are shared by reference.
        all[i]->SetHandler(QStringLiteral("Ping"), [&calls, i](const QByteArray&, bool& handled) {
            ++calls[i];
            handled = true;
            return QByteArray::number(i);
        });
    }
    std::vector<CInstanceSocket::Reply> replies;
    EXPECT_EQ(a.SendToAll(QStringLiteral("Ping"), {}, 2000, &replies), 2);
    // The sender has a handler for this name as well, so a zero here shows that it was left out,
    // not that it could not answer.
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
        // Borrows a path of the form a real instance uses. Leaving the scope closes the socket and
        // frees the name for the server below.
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
    // The second link kept the socket's node alive when the server removed its own file. Moved
    // back under the old name, it is a socket file with no listener, so connecting to it is
    // refused.
    ASSERT_TRUE(QFile::rename(stale + ".keep", stale));
    EXPECT_EQ(a.SendToAll(QStringLiteral("Ping"), {}, 1000), 0);
    // The failed attempt to connect must also have cleared the dead file away, so later searches
    // don't meet it again.
    EXPECT_FALSE(QFileInfo::exists(stale));
}

TEST_F(InstanceSocketTest, APeerThatNeverAnswersTimesOut)
{
    CInstanceSocket a(QStringLiteral("zp-test"));
    ASSERT_TRUE(a.Listen());
    // It accepts connections at the system level but has no code to reply, so the sender gets as
    // far as connecting and then has to rely on its own timeout.
    QLocalServer silent;
    const QString path = CInstanceSocket::ChannelFolder(QStringLiteral("zp-test")) + QStringLiteral("/silent.sock");
    ASSERT_TRUE(silent.listen(path));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(a.SendTo(path, QStringLiteral("Ping"), "x", 300));
    // A little under the 300 ms asked for, to allow for coarse timers; the upper bound is wide for
    // slow machines.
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
    // The payload length starts at byte 10, after a four-byte tag, two bytes of name length and
    // the four letters of "Ping". Setting its first and last byte gives a length of over two
    // billion in either byte order.
    tooLong[4 + 2 + 4] = '\xFF'; // payload length far beyond the limit
    tooLong[4 + 2 + 4 + 3] = '\x7F';
    const QByteArray cases[] = {
        QByteArray("GET / HTTP/1.0\r\n\r\n"),
        QByteArray("ZPIM\0\0", 6), // empty name
        tooLong,
    };
    for (const QByteArray& bytes : cases)
        EXPECT_TRUE(ClosedAfter(b.SocketPath(), bytes)) << bytes.toHex().toStdString();
    // None of the bad requests may get as far as a handler, yet the same receiver must still
    // answer the proper one that follows.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(a.SendTo(b.SocketPath(), QStringLiteral("Ping"), {}, 2000));
    EXPECT_EQ(calls, 1);
}

TEST_F(InstanceSocketTest, ARequestSplitAnywhereIsAnswered)
{
    CInstanceSocket b(QStringLiteral("zp-test"));
    ASSERT_TRUE(b.Listen());
    int calls = 0;
    b.SetHandler(QStringLiteral("Echo"), [&](const QByteArray& payload, bool& handled) {
        ++calls;
        handled = true;
        return payload;
    });
    const QByteArray request = CInstanceSocket::EncodeRequest(QStringLiteral("Echo"), "payload");
    // The reply's header is nine bytes: a four-letter tag, one byte, and the payload length with
    // its lowest byte first, here 7. The size is given because the header contains zeros.
    const QByteArray expected = QByteArray("ZPIR\x01\x07\0\0\0", 9) + "payload";
    // Cuts the request after 1 byte, after 2, and so on until only its last byte is left over, so
    // every boundary inside the header, name and payload is met once.
    for (int split = 1; split < request.size(); ++split) {
        QLocalSocket raw;
        raw.connectToServer(b.SocketPath());
        ASSERT_TRUE(raw.waitForConnected(2000));
        raw.write(request.left(split));
        raw.flush();
        QTest::qWait(10); // the receiver reads the first part by itself
        raw.write(request.mid(split));
        raw.flush();
        QByteArray reply;
        QElapsedTimer t;
        t.start();
        // The reply may arrive in pieces too, so reading goes on until all 16 bytes are there, the
        // peer hangs up or time runs out.
        while (reply.size() < expected.size() && raw.state() == QLocalSocket::ConnectedState &&
               t.elapsed() < ScaledMs(2000)) {
            QCoreApplication::processEvents();
            raw.waitForReadyRead(5);
            reply += raw.readAll();
        }
        EXPECT_EQ(reply, expected) << "split after " << split << " bytes";
    }
    // One call for each cut, size minus one in all: no half request was handled early, and none
    // was handled twice.
    EXPECT_EQ(calls, request.size() - 1);
}

TEST_F(InstanceSocketTest, WithoutARuntimeFolderTheChannelIsInTheUsersCacheFolder)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1); // not there yet
    CInstanceSocket a(QStringLiteral("zp-test")), b(QStringLiteral("zp-test"));
    ASSERT_TRUE(a.Listen()) << a.ErrorText().toStdString();
    ASSERT_TRUE(b.Listen());
    const QString folder = QFileInfo(a.SocketPath()).path();
    EXPECT_TRUE(folder.startsWith(QString::fromStdString(dir + "/cache/zp-test-"))) << folder.toStdString();
    // lstat does not follow a link, so the mode is that of the folder itself. It must be exactly
    // 0700, although the cache folder above it had to be created first.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(a.Peers(), QStringList{b.SocketPath()});
}

TEST_F(InstanceSocketTest, AFolderThatIsNotPrivateIsNeitherAskedNorListenedIn)
{
    const std::optional<OtherUser> nobody = Nobody();
    struct Case {
        const char* what;
        // Makes the channel's folder unacceptable in one particular way and returns whether that
        // worked, so a failed setup is not taken for a refusal.
        std::function<bool(const std::string& folder)> spoil;
    };
    const Case cases[] = {
        {"open to every user", [](const std::string& f) { return ::chmod(f.c_str(), 0777) == 0; }},
        {"open to the group", [](const std::string& f) { return ::chmod(f.c_str(), 0750) == 0; }},
        {"a link to a private folder",
         [](const std::string& f) {
             // The real folder keeps its private mode, so this case fails only if the link itself
             // is noticed.
             return ::rename(f.c_str(), (f + ".real").c_str()) == 0 && ::symlink((f + ".real").c_str(), f.c_str()) == 0;
         }},
        {"another user's",
         [&](const std::string& f) { return nobody && ::chown(f.c_str(), nobody->uid, nobody->gid) == 0; }},
    };
    // The same in a runtime folder too long for a socket's address.
    const std::string longRuntime = MakeFolderOfLength(dir + "/long", 200);
    ASSERT_FALSE(longRuntime.empty());
    int n = 0;
    for (const std::string& runtime : {dir, longRuntime})
        for (const Case& c : cases) {
            if (std::string(c.what) == "another user's" && !nobody) continue; // not root
            SCOPED_TRACE(runtime.size());
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            // A new channel for each case means a new folder, so the damage done in one does not
            // carry over to the next.
            const QString channel = QStringLiteral("zp-foreign-%1").arg(n++);
            // A stand-in that says yes to everything, as the folder's maker could run.
            CInstanceSocket standIn(channel), asker(channel);
            ASSERT_TRUE(standIn.Listen());
            int calls = 0;
            standIn.SetHandler(QStringLiteral("AreYouMe"), [&](const QByteArray&, bool& handled) {
                ++calls;
                handled = true;
                return QByteArray("1");
            });
            // ChannelFolder still returns the path here because the folder is private until this
            // call. Afterwards it returns an empty string, so the order of these checks cannot be
            // changed.
            ASSERT_TRUE(c.spoil(CInstanceSocket::ChannelFolder(channel).toStdString())) << c.what;
            EXPECT_TRUE(asker.Peers().isEmpty()) << c.what;
            EXPECT_FALSE(asker.SendTo(standIn.SocketPath(), QStringLiteral("AreYouMe"), {}, 1000)) << c.what;
            std::optional<CInstanceSocket::PostResult> posted;
            asker.Post(standIn.SocketPath(), QStringLiteral("AreYouMe"), {}, 1000, &asker,
                       [&](CInstanceSocket::PostResult r, const QByteArray&) { posted = r; });
            QElapsedTimer t;
            t.start();
            while (!posted && t.elapsed() < ScaledMs(3000)) QTest::qWait(5);
            // The refusal comes through the callback as an ordinary "not handled", so a caller
            // that posts needs no separate path for it. If the callback never came, posted would
            // be empty and the comparison would fail.
            EXPECT_EQ(posted, CInstanceSocket::PostResult::kNotHandled) << c.what;
            EXPECT_EQ(calls, 0) << c.what;
            QString why;
            EXPECT_TRUE(CInstanceSocket::ChannelFolder(channel, &why).isEmpty()) << c.what;
            EXPECT_TRUE(why.contains(QStringLiteral("not a private folder"))) << why.toStdString();
            EXPECT_FALSE(asker.Listen()) << c.what;
            // Listen must pass on the very reason that ChannelFolder gave.
            EXPECT_EQ(asker.ErrorText(), why);
        }
}

TEST_F(InstanceSocketTest, AListenerHangsUpOnAProcessOfAnotherUser)
{
    const std::optional<OtherUser> nobody = Nobody();
    if (!nobody) GTEST_SKIP() << "needs root to play another user";
    CInstanceSocket own(QStringLiteral("zp-test"));
    ASSERT_TRUE(own.Listen());
    int calls = 0;
    own.SetHandler(QStringLiteral("AreYouMe"), [&](const QByteArray&, bool& handled) {
        ++calls;
        handled = true;
        return QByteArray("1");
    });
    // The way in opened, as on a system whose folders are not private.
    const QString folder = QFileInfo(own.SocketPath()).path();
    // Opened only after Listen, which refuses a folder that is not private. 0711 lets others pass
    // through the two folders without listing them, and connecting to the socket needs write
    // permission on it. With that the child can reach the listener, and only the listener's own
    // check of the user is left to turn it away.
    ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(own.SocketPath()).constData(), 0777), 0);
    const sockaddr_un addr = Address(own.SocketPath());
    const QByteArray request = CInstanceSocket::EncodeRequest(QStringLiteral("AreYouMe"), {});
    const pid_t child = ::fork();
    // The child leaves through _exit alone, so it does not run the parent's destructors or the
    // test framework's cleanup. Each way of failing has its own code: 10 could not change user, 11
    // could not connect, 12 was neither answered nor cut off within five seconds, 13 received a
    // reply.
    if (child == 0) {
        if (!Become(*nobody)) _exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) _exit(11);
        if (::write(fd, request.constData(), size_t(request.size())) != request.size()) _exit(0); // hung up already
        if (!Readable(fd, 5000)) _exit(12);
        char reply[64];
        _exit(::read(fd, reply, sizeof reply) > 0 ? 13 : 0); // 0: closed without a word
    }
    EXPECT_EQ(WaitServing(child), 0);
    EXPECT_EQ(calls, 0);
    // The instance goes on answering its own user.
    CInstanceSocket asker(QStringLiteral("zp-test"));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    QByteArray reply;
    // The folder was made private again just above, as the sender would otherwise refuse it before
    // connecting.
    EXPECT_TRUE(asker.SendTo(own.SocketPath(), QStringLiteral("AreYouMe"), {}, 2000, &reply));
    EXPECT_EQ(reply, "1");
}

TEST_F(InstanceSocketTest, ASenderTellsNothingToAListenerOfAnotherUser)
{
    const std::optional<OtherUser> nobody = Nobody();
    if (!nobody) GTEST_SKIP() << "needs root to play another user";
    CInstanceSocket asker(QStringLiteral("zp-test"));
    // The socket sits in our private folder, but another user's process
    // listens on it (bound by root, then handed over).
    const QString path = CInstanceSocket::ChannelFolder(QStringLiteral("zp-test")) + QStringLiteral("/4242-0.sock");
    const sockaddr_un addr = Address(path);
    // Tells the parent when the child is listening; without it the request could be sent too early
    // and fail for the wrong reason.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Bound while still root, since another user cannot create a file in the private folder.
        // Listening must come after the change of user: on Linux the connecting side is shown the
        // listener's identity as it was at listen.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) _exit(10);
        if (!Become(*nobody) || ::listen(fd, 4) != 0) _exit(11);
        [[maybe_unused]] const ssize_t w = ::write(ready[1], "x", 1);
        // A listening socket becomes readable when a connection is waiting. The test expects 0
        // from the child, so the asker really has to connect, see who is there and close again
        // without sending a byte.
        if (!Readable(fd, 5000)) _exit(12);
        const int conn = ::accept(fd, nullptr, nullptr);
        if (conn < 0 || !Readable(conn, 2000)) _exit(14);
        char request[256];
        _exit(::read(conn, request, sizeof request) > 0 ? 13 : 0); // 0: told nothing
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // The socket is listed as a peer by its file, so the refusal has to come later, when the
    // sender connects.
    EXPECT_TRUE(asker.Peers().contains(path));
    EXPECT_FALSE(asker.SendTo(path, QStringLiteral("AreYouMe"), {}, 1000));
    EXPECT_EQ(WaitServing(child), 0);
    EXPECT_TRUE(QFileInfo::exists(path)); // not taken for a dead instance's socket
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(InstanceSocketTest, ASocketPathPastTheAddressIsReachedThroughItsFolder)
{
    const QString folder = CInstanceSocket::ChannelFolder(QStringLiteral("zp-test"));
    // The limit counts bytes of the encoded path, not characters.
    const int folderBytes = int(QFile::encodeName(folder).size());
    for (const int bytes : {CSocketAddress::kDirectLimit, CSocketAddress::kDirectLimit + 1}) {
        SCOPED_TRACE(bytes);
        // Fills the file name up so that the whole path has exactly the wanted size: for 100 bytes
        // and a folder of 40, one slash and 59 letters.
        const QString path = folder + u'/' + QString(bytes - folderBytes - 1, u's');
        ASSERT_EQ(QFile::encodeName(path).size(), bytes);
        const CSocketAddress address(path);
        EXPECT_TRUE(address.Error().isEmpty()) << address.Error().toStdString();
        // A path of exactly the limit is still used directly; one byte more goes through the
        // folder.
        EXPECT_EQ(address.ThroughFolder(), bytes > CSocketAddress::kDirectLimit);
    }
}

// The runtime folder, or without one the cache folder below HOME, may be of
// any length; the socket stays in it, and the instances reach each other.
TEST_F(InstanceSocketTest, InstancesReachEachOtherFromAFolderOfAnyLength)
{
    // A short base directly under /tmp leaves room for the smallest lengths in the table, which
    // the fixture's own folder might already exceed. mkdtemp replaces the X letters in place.
    std::string base = "/tmp/zpl-XXXXXX";
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    // HOME is changed for the whole process, so it has to be put back for the tests that follow.
    const QByteArray oldHome = qgetenv("HOME");
    // As long as the program's own channel name.
    const QString channel = QStringLiteral("zephyrolancia-") + QString(36, u'c');
    struct Case {
        bool runtimeFolder;
        std::size_t bytes;
    };
    // From lengths that leave some room in a socket address to ones that exceed it before the
    // channel's name is even added.
    const Case cases[] = {{true, 40}, {true, 44}, {true, 120}, {true, 200}, {true, 1000}, {false, 120}, {false, 200}};
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << (c.runtimeFolder ? "runtime folder of " : "HOME of ") << c.bytes);
        const std::string parent = MakeFolderOfLength(base + (c.runtimeFolder ? "/run" : "/home"), c.bytes);
        ASSERT_FALSE(parent.empty());
        ::unsetenv("XDG_CACHE_HOME");
        if (c.runtimeFolder) {
            ::setenv("XDG_RUNTIME_DIR", parent.c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
            ::setenv("HOME", parent.c_str(), 1);
        }
        // Filled inside the inner scope but declared outside it, so the paths can be checked once
        // both sockets are destroyed.
        std::vector<QString> files;
        {
            CInstanceSocket a(channel), b(channel);
            ASSERT_TRUE(a.Listen()) << a.ErrorText().toStdString();
            ASSERT_TRUE(b.Listen()) << b.ErrorText().toStdString();
            // A long folder must not make the socket move to a shorter place elsewhere, where
            // other instances would not look.
            EXPECT_TRUE(a.SocketPath().startsWith(QString::fromStdString(parent) + u'/')) << a.SocketPath().toStdString();
            EXPECT_EQ(a.Peers(), QStringList{b.SocketPath()});
            EXPECT_EQ(b.Peers(), QStringList{a.SocketPath()});
            files = {a.SocketPath(), b.SocketPath()};
            for (CInstanceSocket* s : {&a, &b}) {
                s->SetHandler(QStringLiteral("Echo"), [](const QByteArray& payload, bool& handled) {
                    handled = true;
                    return payload + "!";
                });
            }
            QByteArray reply;
            EXPECT_TRUE(a.SendTo(b.SocketPath(), QStringLiteral("Echo"), "ab", 2000, &reply));
            EXPECT_EQ(reply, "ab!");
            // With two instances on the channel, only the other one is asked, hence 1.
            EXPECT_EQ(b.SendToAll(QStringLiteral("Echo"), "ba", 2000), 1);
            // And without waiting.
            std::optional<CInstanceSocket::PostResult> posted;
            // The callback writes here by reference after Post has returned, so these variables
            // must outlive the wait below.
            QByteArray postedReply;
            a.Post(b.SocketPath(), QStringLiteral("Echo"), "post", 2000, &a,
                   [&](CInstanceSocket::PostResult r, const QByteArray& data) {
                       posted = r;
                       postedReply = data;
                   });
            QElapsedTimer t;
            t.start();
            while (!posted && t.elapsed() < ScaledMs(5000)) QTest::qWait(5);
            EXPECT_EQ(posted, CInstanceSocket::PostResult::kAnswered);
            EXPECT_EQ(postedReply, "post!");
        }
        // Gone with their sockets.
        for (const QString& f : files) EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
    }
    ::setenv("HOME", oldHome.constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    // This folder lies outside the fixture's own, so TearDown would not remove it.
    std::system(("rm -rf '" + base + "'").c_str());
}

} // namespace
