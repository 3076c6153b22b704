// The live crystal link: the record's bytes, the receiving checks, the queue,
// sessions over real instance sockets with a fake partner, and two linked
// windows turning together.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "QtTestApp.h"
#include "TimeScale.h"
#include "diffraction/LiveLink.h"
#include "framework/Message.h"
#include "platform/InstanceSocket.h"

namespace {

using Rec = COrbalinkHelper::ActionRec;
using U9 = std::array<float, 9>;

const QUuid kSession(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));
const QUuid kOther(QStringLiteral("{5b0e7c21-93fa-4d6e-b814-2c9f60a7d3e5}"));
constexpr U9 kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// 90 degrees about z.
constexpr U9 kTurned = {0, -1, 0, 1, 0, 0, 0, 0, 1};

// A window with a crystal orientation; what it delivers is recorded, and
// every accepted turn is sent on as the frame does after "PlotMoved".
class FakeWindow : public CQVReceiver<QObject>, public CDiffractLink {
public:
    explicit FakeWindow(std::uint32_t id) { SetLinkWindow(this, id); }

    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override
    {
        if (QVMsgOrbalinkPending.Matches(message)) return OnOrbalinkPending();
        if (QVMsgOrbalinkAction.Matches(message)) OnOrbalinkAction(std::uint32_t(lParam));
        if (QVMsgOrbalinkInit.Matches(message))
            OnOrbalinkInit(std::uint32_t(wParam), *reinterpret_cast<const QUuid*>(lParam));
        return 1;
    }

    struct Sent {
        std::uint32_t target;
        QByteArray bytes;
    };
    std::vector<Sent> sent;
    bool recordOnly = true; // deliver nowhere, answer at once: accepted unless listed
    std::set<std::uint32_t> refusing, gone;
    // Runs inside a delivery, where a send that waited would run the event loop.
    std::function<void()> duringDelivery;
    bool partnerExists = true;
    bool hasCrystal = true;
    U9 u = kIdentity;
    int turns = 0;
    std::vector<std::uint32_t> lost;
    std::vector<QString> log;
    std::size_t longestQueue = 0;

    bool QueuePending(const Rec& rec) override
    {
        const bool queued = CDiffractLink::QueuePending(rec);
        longestQueue = std::max(longestQueue, PendingQueue().size());
        return queued;
    }
    // The 'ack ' records sent, by session.
    std::map<QUuid, int> AcksSent() const
    {
        std::map<QUuid, int> acks;
        for (const auto& s : sent) {
            Rec r;
            if (Rec::FromBytes(s.bytes, r) && r.action == COrbalinkHelper::kAck)
                ++acks[COrbalinkHelper::GuidFromBytes(r.guid)];
        }
        return acks;
    }

protected:
    void DeliverRecord(std::uint32_t target, const QByteArray& bytes, std::uint64_t ticket) override
    {
        sent.push_back({target, bytes});
        if (!recordOnly) return COrbalinkHelper::DeliverRecord(target, bytes, ticket);
        if (duringDelivery) duringDelivery();
        RecordDelivered(ticket, gone.count(target)       ? Delivery::kGone
                                : refusing.count(target) ? Delivery::kRefused
                                                         : Delivery::kAccepted);
    }
    void OnLinkPartnerLost(std::uint32_t window) override { lost.push_back(window); }
    void LogLink(const QString& text) override { log.push_back(text); }
    // The sockets of one test process all carry its process id.
    bool IsLinkWindow(std::uint32_t w) override { return partnerExists && w != 0; }
    bool GetLinkOrientation(U9& out) const override
    {
        if (!hasCrystal) return false;
        out = u;
        return true;
    }
    bool SetLinkOrientation(const U9& in) override
    {
        if (!hasCrystal) return false;
        u = in;
        ++turns;
        OnOrbalinkAction(kRot);
        return true;
    }
};

Rec Make(std::uint32_t sender, std::uint32_t action, const QUuid& g)
{
    return COrbalinkHelper::InitActionRec(sender, action, COrbalinkHelper::GuidBytes(g));
}

Rec Rot(std::uint32_t sender, const QUuid& g, const U9& u)
{
    Rec r = Make(sender, COrbalinkHelper::kRot, g);
    r.SetMatrix(u);
    return r;
}

void Drain(FakeWindow& w)
{
    while (!w.PendingQueue().empty()) w.OnOrbalinkPending();
}

// A window with one session opened by partner `partner`.
void OpenSession(FakeWindow& w, std::uint32_t partner, const QUuid& g)
{
    ASSERT_TRUE(w.OnCopyData(partner, Make(partner, COrbalinkHelper::kInit, g).ToBytes()));
    Drain(w);
}

TEST(LinkRecord, BytesOfAnInitAndARotation)
{
    const Rec init = Make(0x11223344, COrbalinkHelper::kInit, kSession);
    const QByteArray b = init.ToBytes();
    ASSERT_EQ(b.size(), 64);
    const unsigned char head[28] = {0x01, 0x00, 0x00, 0x00,                         // version
                                    0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, // Data1-3 little-endian
                                    0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, // Data4
                                    0x44, 0x33, 0x22, 0x11,                         // sender
                                    0x74, 0x69, 0x6E, 0x69};                        // 'init' reversed
    EXPECT_EQ(0, std::memcmp(b.constData(), head, 28));
    EXPECT_EQ(b.mid(28), QByteArray(36, '\0'));

    const QByteArray r = Rot(7, kSession, {1, 0, 0, 0, -0.5f, 0, 0, 0, 2}).ToBytes();
    EXPECT_EQ(r.mid(24, 4), QByteArray("\x20\x74\x6F\x72", 4));
    EXPECT_EQ(r.mid(28, 4), QByteArray("\x00\x00\x80\x3F", 4)); // U11 = 1.0f
    EXPECT_EQ(r.mid(44, 4), QByteArray("\x00\x00\x00\xBF", 4)); // U22 = -0.5f
    EXPECT_EQ(r.mid(60, 4), QByteArray("\x00\x00\x00\x40", 4)); // U33 = 2.0f

    Rec back;
    ASSERT_TRUE(Rec::FromBytes(r, back));
    EXPECT_EQ(COrbalinkHelper::GuidFromBytes(back.guid), kSession);
    EXPECT_EQ(back.sender, 7u);
    EXPECT_EQ(back.action, COrbalinkHelper::kRot);
    EXPECT_EQ(back.Matrix()[4], -0.5f);
}

TEST(LinkRecord, BadRecordsAreRefusedAndLeaveNoTrace)
{
    FakeWindow w(50);
    OpenSession(w, 60, kSession);
    w.u = kTurned;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QByteArray wrongVersion = Rot(60, kSession, kIdentity).ToBytes();
    wrongVersion[0] = 2;
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"short", Rot(60, kSession, kIdentity).ToBytes().left(63)},
        {"long", Rot(60, kSession, kIdentity).ToBytes() + QByteArray(1, '\0')},
        {"empty", QByteArray()},
        {"wrong version", wrongVersion},
        {"unknown session", Rot(60, kOther, kIdentity).ToBytes()},
        {"NaN in U", Rot(60, kSession, {1, 0, 0, 0, nan, 0, 0, 0, 1}).ToBytes()},
        {"U not orthonormal", Rot(60, kSession, {2, 0, 0, 0, 1, 0, 0, 0, 1}).ToBytes()},
        {"U sheared", Rot(60, kSession, {1, 0.1f, 0, 0, 1, 0, 0, 0, 1}).ToBytes()},
        {"U mirrored", Rot(60, kSession, {-1, 0, 0, 0, 1, 0, 0, 0, 1}).ToBytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(w.OnCopyData(60, c.bytes));
        EXPECT_TRUE(w.PendingQueue().empty());
    }
    Drain(w);
    EXPECT_EQ(w.u, kTurned);
    EXPECT_EQ(w.turns, 0);
    // An unknown action of a known session is accepted and ignored.
    EXPECT_TRUE(w.OnCopyData(60, Make(60, 0x71717171, kSession).ToBytes()));
    Drain(w);
    EXPECT_EQ(w.Sessions().size(), 1u);
}

TEST(LinkQueue, NewerRotationReplacesTheRotationsAtTheHead)
{
    FakeWindow w(50);
    OpenSession(w, 60, kSession);
    const U9 a = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    ASSERT_TRUE(w.OnCopyData(60, Rot(60, kSession, kIdentity).ToBytes()));
    ASSERT_TRUE(w.OnCopyData(60, Rot(60, kSession, kTurned).ToBytes()));
    ASSERT_TRUE(w.OnCopyData(60, Rot(60, kSession, a).ToBytes()));
    ASSERT_EQ(w.PendingQueue().size(), 1u);
    EXPECT_EQ(w.PendingQueue().front().Matrix(), a);

    // Behind another record the rotations stay.
    FakeWindow v(51);
    OpenSession(v, 60, kSession);
    ASSERT_TRUE(v.OnCopyData(60, Make(60, COrbalinkHelper::kAck, kSession).ToBytes()));
    ASSERT_TRUE(v.OnCopyData(60, Rot(60, kSession, kIdentity).ToBytes()));
    ASSERT_TRUE(v.OnCopyData(60, Rot(60, kSession, a).ToBytes()));
    const auto q = v.PendingQueue();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].action, COrbalinkHelper::kAck);
    EXPECT_EQ(q[1].Matrix(), kIdentity);
    EXPECT_EQ(q[2].Matrix(), a);
}

// A send once waited for its answer in an event loop that handled the next
// records inside it, while the record being handled still headed the queue:
// each 'init' that came meanwhile answered the first session again, and a
// long burst overflowed the stack. Here every delivery re-enters the drain
// as that loop did, and another 'init' arrives meanwhile.
TEST(LinkQueue, RecordsArrivingWhileOneIsHandledAreEachHandledOnce)
{
    const struct {
        const char* what;
        bool oneSession;
    } cases[] = {{"twenty sessions", false}, {"one session asked for twenty times", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWindow w(50);
        std::vector<QUuid> asked;
        const auto init = [&] {
            asked.push_back(c.oneSession ? kSession : QUuid::createUuid());
            return w.OnCopyData(60, Make(60, COrbalinkHelper::kInit, asked.back()).ToBytes());
        };
        ASSERT_TRUE(init());
        w.duringDelivery = [&] {
            if (asked.size() < 20) init();
            w.OnOrbalinkPending();
        };
        Drain(w);
        w.duringDelivery = nullptr;
        ASSERT_EQ(asked.size(), 20u);
        const std::set<QUuid> distinct(asked.begin(), asked.end());
        ASSERT_EQ(w.Sessions().size(), distinct.size());
        for (const auto& s : w.Sessions()) EXPECT_EQ(distinct.count(COrbalinkHelper::GuidFromBytes(s.guid)), 1u);
        const auto acks = w.AcksSent();
        EXPECT_EQ(acks.size(), distinct.size());
        for (const auto& [g, n] : acks) {
            EXPECT_EQ(distinct.count(g), 1u);
            if (!c.oneSession) {
                EXPECT_EQ(n, 1);
            }
        }
        // One turn of its own: one record for each session.
        w.sent.clear();
        w.OnOrbalinkAction(COrbalinkHelper::kRot);
        EXPECT_EQ(w.sent.size(), distinct.size());
    }
}

// A flood from one peer: the queue and the sessions stay within their
// bounds, what is refused or not opened is logged in two lines, and every
// session opened is answered once.
TEST(LinkQueue, FloodStaysWithinTheBounds)
{
    FakeWindow w(50);
    std::vector<QUuid> ids;
    std::size_t accepted = 0;
    constexpr std::size_t kFlood = 3000;
    for (std::size_t i = 0; i < kFlood; ++i) {
        ids.push_back(QUuid::createUuid());
        accepted += w.OnCopyData(60, Make(60, COrbalinkHelper::kInit, ids.back()).ToBytes());
        accepted += w.OnCopyData(60, Rot(60, ids.front(), i % 2 ? kTurned : kIdentity).ToBytes());
    }
    EXPECT_EQ(accepted, COrbalinkHelper::kMaxPending);
    EXPECT_EQ(w.longestQueue, COrbalinkHelper::kMaxPending);
    ASSERT_EQ(w.log.size(), 1u);
    EXPECT_TRUE(w.log[0].contains(QStringLiteral("refused"))) << w.log[0].toStdString();
    Drain(w);
    ASSERT_EQ(w.Sessions().size(), COrbalinkHelper::kMaxSessions);
    const auto acks = w.AcksSent();
    EXPECT_EQ(acks.size(), COrbalinkHelper::kMaxSessions);
    for (const auto& [g, n] : acks) EXPECT_EQ(n, 1);
    // Half the queued records were 'init': those beyond the session limit
    // opened nothing. The rest is counted in the second line.
    const std::size_t dropped = 2 * kFlood - accepted +
                                (COrbalinkHelper::kMaxPending / 2 - COrbalinkHelper::kMaxSessions);
    ASSERT_EQ(w.log.size(), 2u);
    EXPECT_TRUE(w.log[1].contains(QStringLiteral("%1 more").arg(dropped - 1))) << w.log[1].toStdString();
}

TEST(LinkSessions, InitIsAnsweredWithAckCarryingTheOwnWindow)
{
    FakeWindow w(0x0A0B0C0D);
    OpenSession(w, 60, kSession);
    ASSERT_EQ(w.Sessions().size(), 1u);
    EXPECT_EQ(w.Sessions().front().initiator, 60u);
    EXPECT_EQ(w.Sessions().front().responder, 0x0A0B0C0Du);
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_EQ(w.sent[0].target, 60u);
    Rec ack;
    ASSERT_TRUE(Rec::FromBytes(w.sent[0].bytes, ack));
    EXPECT_EQ(ack.action, COrbalinkHelper::kAck);
    EXPECT_EQ(w.sent[0].bytes.mid(28, 4), QByteArray("\x0D\x0C\x0B\x0A", 4));
    EXPECT_EQ(COrbalinkHelper::GuidFromBytes(ack.guid), kSession);
}

// A window told to link with this one answers with 'ack ' a session this
// side never opened: the session opens here with this side as initiator.
TEST(LinkSessions, AckOfAnUnknownSessionOpensItHere)
{
    FakeWindow w(50);
    Rec windowless = Make(60, COrbalinkHelper::kAck, kSession);
    EXPECT_FALSE(w.OnCopyData(60, windowless.ToBytes())); // names no window to answer
    Rec ack = Make(60, COrbalinkHelper::kAck, kSession);
    ack.SetPayloadWord(0, 60);
    ASSERT_TRUE(w.OnCopyData(60, ack.ToBytes()));
    Drain(w);
    ASSERT_EQ(w.Sessions().size(), 1u);
    EXPECT_EQ(w.Sessions().front().initiator, 50u);
    EXPECT_EQ(w.Sessions().front().responder, 60u);
    EXPECT_TRUE(w.sent.empty()); // an 'ack ' is not answered

    // Turns now go to the acknowledging window, and its turns are taken.
    w.OnOrbalinkAction(COrbalinkHelper::kRot);
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_EQ(w.sent[0].target, 60u);
    ASSERT_TRUE(w.OnCopyData(60, Rot(60, kSession, kTurned).ToBytes()));
    Drain(w);
    EXPECT_EQ(w.u, kTurned);

    // A second 'ack ' of the open session changes nothing.
    ack.SetPayloadWord(0, 61);
    ASSERT_TRUE(w.OnCopyData(61, ack.ToBytes()));
    Drain(w);
    ASSERT_EQ(w.Sessions().size(), 1u);
    EXPECT_EQ(w.Sessions().front().responder, 60u);
}

TEST(LinkSessions, TurnGoesToEveryOtherSessionButNotBack)
{
    FakeWindow w(50);
    OpenSession(w, 60, kSession);
    OpenSession(w, 70, kOther);
    w.sent.clear();
    ASSERT_TRUE(w.OnCopyData(60, Rot(60, kSession, kTurned).ToBytes()));
    Drain(w);
    EXPECT_EQ(w.u, kTurned);
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_EQ(w.sent[0].target, 70u);
    Rec out;
    ASSERT_TRUE(Rec::FromBytes(w.sent[0].bytes, out));
    EXPECT_EQ(COrbalinkHelper::GuidFromBytes(out.guid), kOther);
    EXPECT_EQ(out.Matrix(), kTurned);

    // A turn of its own goes to both.
    w.sent.clear();
    w.OnOrbalinkAction(COrbalinkHelper::kRot);
    EXPECT_EQ(w.sent.size(), 2u);
}

TEST(LinkSessions, NothingIsSentWithoutSessionOrCrystal)
{
    FakeWindow w(50);
    w.OnOrbalinkAction(COrbalinkHelper::kRot);
    w.OnOrbalinkAction(COrbalinkHelper::kTerm);
    EXPECT_TRUE(w.sent.empty());
    OpenSession(w, 60, kSession);
    w.sent.clear();
    w.hasCrystal = false;
    w.OnOrbalinkAction(COrbalinkHelper::kRot);
    EXPECT_TRUE(w.sent.empty());
}

// A partner that refuses a record has ended the session: it ends here too.
// Records of other sessions stay queued, and nobody is told of a loss.
TEST(LinkSessions, RefusedSendEndsOnlyThatSession)
{
    FakeWindow w(50);
    OpenSession(w, 60, kSession);
    OpenSession(w, 70, kOther);
    ASSERT_TRUE(w.OnCopyData(70, Make(70, COrbalinkHelper::kNone, kOther).ToBytes()));
    w.refusing = {60};
    w.OnOrbalinkAction(COrbalinkHelper::kRot);
    const auto q = w.PendingQueue();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].action, COrbalinkHelper::kNone);
    EXPECT_EQ(q[1].action, COrbalinkHelper::kTerm);
    EXPECT_EQ(COrbalinkHelper::GuidFromBytes(q[1].guid), kSession);
    Drain(w);
    ASSERT_EQ(w.Sessions().size(), 1u);
    EXPECT_EQ(COrbalinkHelper::GuidFromBytes(w.Sessions().front().guid), kOther);
    EXPECT_TRUE(w.lost.empty());
    w.sent.clear();
    w.OnOrbalinkAction(COrbalinkHelper::kRot);
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_EQ(w.sent[0].target, 70u);
}

// A window that cannot be reached any more costs it all its sessions; the
// user is told once, and only of a window that had been linked (one that
// never took a record, such as the sender of a stray 'init', is only
// logged).
TEST(LinkSessions, GonePartnerIsDroppedAndToldOnce)
{
    FakeWindow w(50);
    OpenSession(w, 60, kSession);
    OpenSession(w, 60, kOther);
    const QUuid stray(QStringLiteral("{22222222-4455-6677-8899-aabbccddeeff}"));
    w.gone = {60, 80};
    ASSERT_TRUE(w.OnCopyData(80, Make(80, COrbalinkHelper::kInit, stray).ToBytes()));
    Drain(w); // its 'ack ' finds no window 80
    w.OnOrbalinkAction(COrbalinkHelper::kRot);
    w.OnOrbalinkAction(COrbalinkHelper::kRot);
    EXPECT_EQ(w.lost, std::vector<std::uint32_t>{60});
    Drain(w);
    EXPECT_TRUE(w.Sessions().empty());
    EXPECT_EQ(w.lost.size(), 1u);
    ASSERT_FALSE(w.log.empty());
    EXPECT_TRUE(w.log[0].contains(QStringLiteral("window 80")));
    // Gone windows get nothing more: one send to 60, then nothing.
    const auto to60 = std::count_if(w.sent.begin(), w.sent.end(), [](const auto& s) { return s.target == 60; });
    EXPECT_EQ(to60, 3); // two 'ack ', one turn
    EXPECT_EQ(w.Outgoing(60), 0u);
}

TEST(LinkSessions, TermRemovesOnlyItsSessionsRecords)
{
    FakeWindow w(50);
    OpenSession(w, 60, kSession);
    OpenSession(w, 70, kOther);
    ASSERT_TRUE(w.OnCopyData(60, Make(60, COrbalinkHelper::kTerm, kSession).ToBytes()));
    ASSERT_TRUE(w.OnCopyData(60, Make(60, COrbalinkHelper::kNone, kSession).ToBytes()));
    ASSERT_TRUE(w.OnCopyData(70, Make(70, COrbalinkHelper::kNone, kOther).ToBytes()));
    ASSERT_TRUE(w.OnCopyData(60, Make(60, COrbalinkHelper::kNone, kSession).ToBytes()));
    w.OnOrbalinkPending();
    ASSERT_EQ(w.PendingQueue().size(), 1u);
    EXPECT_EQ(COrbalinkHelper::GuidFromBytes(w.PendingQueue().front().guid), kOther);
    ASSERT_EQ(w.Sessions().size(), 1u);
    EXPECT_EQ(COrbalinkHelper::GuidFromBytes(w.Sessions().front().guid), kOther);
}

TEST(LinkSessions, InitWithoutPartnerWindowOpensNothing)
{
    FakeWindow w(50);
    ASSERT_TRUE(w.OnCopyData(60, Make(60, COrbalinkHelper::kNone, kSession).ToBytes()) == false);
    w.partnerExists = false;
    w.OnOrbalinkInit(99, kSession);
    w.OnOrbalinkInit(0, kSession);
    Drain(w);
    EXPECT_TRUE(w.Sessions().empty());
    EXPECT_TRUE(w.sent.empty());
}

// A partner in a thread of its own, listening in the channel on a socket
// named after this process, as a partner's own socket is named: the window
// waits for it without a time-out. It takes every record; it answers the
// first one only after `delayFirstMs`, and none while it is held.
class StandInPartner : public QThread {
public:
    explicit StandInPartner(QString channel, int delayFirstMs = 0)
        : channel_(std::move(channel)), delayFirstMs_(delayFirstMs)
    {}
    ~StandInPartner() override { Stop(); }
    static std::uint32_t Id() { return std::uint32_t(::getpid()); }

    bool Start()
    {
        start();
        return ready_.tryAcquire(1, 5000) && listening_;
    }
    // Quits: its socket goes with it.
    void Stop()
    {
        held_ = false;
        quit();
        wait();
    }
    void Hold() { held_ = true; }
    void Release() { held_ = false; }
    std::vector<Rec> Received() const
    {
        const std::lock_guard lock(mutex_);
        return received_;
    }

protected:
    void run() override
    {
        CInstanceSocket socket(channel_);
        listening_ = socket.Listen();
        bool first = true;
        socket.SetHandler(COrbalinkHelper::CopyDataName(Id()), [&](const QByteArray& p, bool& handled) {
            handled = true;
            Rec r;
            if (Rec::FromBytes(p, r)) {
                const std::lock_guard lock(mutex_);
                received_.push_back(r);
            }
            if (first) QThread::msleep(std::uint64_t(delayFirstMs_));
            first = false;
            QElapsedTimer held;
            held.start();
            while (held_ && held.elapsed() < 20000) QThread::msleep(2);
            return QByteArray("\x01", 1);
        });
        ready_.release();
        exec();
    }

private:
    const QString channel_;
    const int delayFirstMs_;
    QSemaphore ready_;
    std::atomic<bool> listening_{false}, held_{false};
    mutable std::mutex mutex_;
    std::vector<Rec> received_;
};

// Over real instance sockets in a private runtime folder.
class LinkOverSockets : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime_ = "/tmp/zplink-XXXXXX";
        ASSERT_NE(::mkdtemp(runtime_.data()), nullptr);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(runtime_); }
    static bool WaitFor(const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ScaledMs(10000)) QTest::qWait(5);
        return done();
    }
    // Sends every record over a connection of its own, a few dozen at a
    // time without waiting between them; the number accepted.
    static std::size_t Flood(const QString& path, std::uint32_t window, const std::vector<QByteArray>& records)
    {
        std::size_t accepted = 0;
        constexpr std::size_t kWave = 25;
        for (std::size_t at = 0; at < records.size(); at += kWave) {
            std::vector<std::unique_ptr<QLocalSocket>> wave;
            for (std::size_t i = at; i < std::min(records.size(), at + kWave); ++i) {
                auto& socket = wave.emplace_back(std::make_unique<QLocalSocket>());
                socket->connectToServer(path);
                if (socket->waitForConnected(1000))
                    socket->write(CInstanceSocket::EncodeRequest(COrbalinkHelper::CopyDataName(window), records[i]));
            }
            // The answer: "ZPIR", handled, a length of 1, the answer byte.
            WaitFor([&] {
                return std::all_of(wave.begin(), wave.end(), [](const auto& s) {
                    return s->bytesAvailable() >= 10 || s->state() != QLocalSocket::ConnectedState;
                });
            });
            const QByteArray yes("ZPIR\x01\x01\x00\x00\x00\x01", 10);
            for (const auto& socket : wave) accepted += socket->readAll() == yes;
        }
        return accepted;
    }
    // A window on a socket of its own that delivers for real.
    struct Linked {
        explicit Linked(const QString& channel) : socket(channel), window(777)
        {
            window.recordOnly = false;
            if (socket.Listen()) window.AttachLinkSocket(&socket);
        }
        CInstanceSocket socket;
        FakeWindow window;
    };
    std::string runtime_;
    const QString channel_ = QStringLiteral("zplink-test");
};

TEST_F(LinkOverSockets, FakePartnerOpensASessionAndTurnsTheWindow)
{
    CInstanceSocket own(channel_), partner(channel_);
    ASSERT_TRUE(own.Listen());
    ASSERT_TRUE(partner.Listen());
    constexpr std::uint32_t kPartner = 4242;
    std::vector<QByteArray> received;
    partner.SetHandler(COrbalinkHelper::CopyDataName(kPartner), [&](const QByteArray& p, bool& handled) {
        handled = true;
        received.push_back(p);
        return QByteArray("\x01", 1);
    });
    partner.SetHandler(COrbalinkHelper::IsWindowName(kPartner), [](const QByteArray&, bool& handled) {
        handled = true;
        return QByteArray("\x01", 1);
    });
    FakeWindow w(777);
    w.recordOnly = false;
    w.AttachLinkSocket(&own);

    QVSendMessage(&w, QVMsgOrbalinkInit.sync, kPartner, QVLParam(&kSession));
    ASSERT_TRUE(WaitFor([&] { return !received.empty(); }));
    Rec ack;
    ASSERT_TRUE(Rec::FromBytes(received[0], ack));
    EXPECT_EQ(ack.action, COrbalinkHelper::kAck);
    EXPECT_EQ(ack.PayloadWord(0), 777u);
    EXPECT_EQ(COrbalinkHelper::GuidFromBytes(ack.guid), kSession);

    const QString target = own.SocketPath();
    QByteArray reply;
    ASSERT_TRUE(partner.SendTo(target, COrbalinkHelper::CopyDataName(777), Rot(kPartner, kSession, kTurned).ToBytes(),
                               1000, &reply));
    EXPECT_EQ(reply, QByteArray("\x01", 1));
    ASSERT_TRUE(WaitFor([&] { return w.turns == 1; }));
    EXPECT_EQ(w.u, kTurned);
    EXPECT_EQ(received.size(), 1u); // no echo

    // A short record is answered with a refusal.
    ASSERT_TRUE(partner.SendTo(target, COrbalinkHelper::CopyDataName(777),
                               Rot(kPartner, kSession, kIdentity).ToBytes().left(40), 1000, &reply));
    EXPECT_EQ(reply, QByteArray("\x00", 1));
    QTest::qWait(20);
    EXPECT_EQ(w.u, kTurned);

    // A partner that has gone: the send is refused and the session ends.
    partner.SetHandler(COrbalinkHelper::CopyDataName(kPartner), {});
    w.OnOrbalinkAction(COrbalinkHelper::kRot);
    ASSERT_TRUE(WaitFor([&] { return w.Sessions().empty(); }));
}

TEST_F(LinkOverSockets, TwoLinkedWindowsTurnTogether)
{
    for (const bool bothTold : {true, false}) {
        SCOPED_TRACE(bothTold ? "each told of the other" : "only the second told of the first");
        CInstanceSocket sa(channel_), sb(channel_);
        ASSERT_TRUE(sa.Listen());
        ASSERT_TRUE(sb.Listen());
        FakeWindow a(1001), b(1002);
        a.recordOnly = b.recordOnly = false;
        a.AttachLinkSocket(&sa);
        b.AttachLinkSocket(&sb);
        if (bothTold) QVSendMessage(&a, QVMsgOrbalinkInit.sync, 1002, QVLParam(&kSession));
        QVSendMessage(&b, QVMsgOrbalinkInit.sync, 1001, QVLParam(&kSession));
        ASSERT_TRUE(WaitFor(
            [&] { return a.HasSession() && b.HasSession() && a.PendingQueue().empty() && b.PendingQueue().empty(); }));
        QTest::qWait(20);
        ASSERT_EQ(a.Sessions().size(), 1u);
        ASSERT_EQ(b.Sessions().size(), 1u);

        a.u = kTurned;
        a.OnOrbalinkAction(COrbalinkHelper::kRot);
        ASSERT_TRUE(WaitFor([&] { return b.u == kTurned; }));
        QTest::qWait(50);
        EXPECT_EQ(b.turns, 1);
        EXPECT_EQ(a.turns, 0); // not echoed back

        const U9 back = {0, 1, 0, -1, 0, 0, 0, 0, 1};
        b.u = back;
        b.OnOrbalinkAction(COrbalinkHelper::kRot);
        ASSERT_TRUE(WaitFor([&] { return a.u == back; }));
        QTest::qWait(50);
        EXPECT_EQ(a.turns, 1);
        EXPECT_EQ(b.turns, 1);
    }
}

// The 'init' records of 40 sessions and 400 turns of them from a partner
// that never answers: every session opens once and is answered once, the
// queues stay within their bounds, and the partner hears every 'ack ' once
// it answers again.
TEST_F(LinkOverSockets, FloodWhileThePartnerHangs)
{
    StandInPartner partner(channel_);
    partner.Hold();
    ASSERT_TRUE(partner.Start());
    Linked own(channel_);
    ASSERT_TRUE(own.socket.IsListening());
    FakeWindow& w = own.window;
    const std::uint32_t id = StandInPartner::Id();

    std::vector<QUuid> sessions(40);
    std::vector<QByteArray> flood;
    for (auto& g : sessions) {
        g = QUuid::createUuid();
        flood.push_back(Make(id, COrbalinkHelper::kInit, g).ToBytes());
    }
    for (std::size_t i = 0; i < 400; ++i)
        flood.push_back(Rot(id, sessions[i % 40], i % 2 ? kTurned : kIdentity).ToBytes());
    EXPECT_EQ(Flood(own.socket.SocketPath(), 777, flood), flood.size());
    ASSERT_TRUE(WaitFor([&] { return w.PendingQueue().empty(); }));

    std::set<QUuid> open;
    for (const auto& s : w.Sessions()) open.insert(COrbalinkHelper::GuidFromBytes(s.guid));
    EXPECT_EQ(w.Sessions().size(), sessions.size());
    EXPECT_EQ(open, std::set<QUuid>(sessions.begin(), sessions.end()));
    EXPECT_LE(w.longestQueue, COrbalinkHelper::kMaxPending);
    // The turns passed on to the other sessions overflowed the partner's
    // queue: older turns made room, and that was logged.
    EXPECT_EQ(w.Outgoing(id), CLinkOutbox::kMaxWaiting + 1);
    EXPECT_FALSE(w.log.empty());
    EXPECT_EQ(partner.Received().size(), 1u);
    EXPECT_TRUE(w.lost.empty());

    partner.Release();
    ASSERT_TRUE(WaitFor([&] { return w.Outgoing(id) == 0; }));
    std::map<QUuid, int> acks;
    for (const Rec& r : partner.Received())
        if (r.action == COrbalinkHelper::kAck) ++acks[COrbalinkHelper::GuidFromBytes(r.guid)];
    EXPECT_EQ(acks.size(), sessions.size());
    for (const auto& [g, n] : acks) EXPECT_EQ(n, 1) << g.toString().toStdString();
    EXPECT_EQ(w.Sessions().size(), sessions.size());
}

// A partner that answers its first record only after 1.5 s still gets every
// record after it, in order, and the window goes on meanwhile: sending
// never runs the event loop.
TEST_F(LinkOverSockets, SlowPartnerGetsEveryRecord)
{
    StandInPartner partner(channel_, 1500);
    ASSERT_TRUE(partner.Start());
    Linked own(channel_);
    FakeWindow& w = own.window;
    const std::uint32_t id = StandInPartner::Id();
    ASSERT_TRUE(w.OnCopyData(id, Make(id, COrbalinkHelper::kInit, kSession).ToBytes()));
    Drain(w);

    bool eventLoopRan = false;
    QTimer::singleShot(0, [&] { eventLoopRan = true; });
    std::vector<U9> turns;
    for (int i = 1; i <= 5; ++i) {
        const float c = std::cos(0.1f * float(i)), s = std::sin(0.1f * float(i));
        w.u = {c, -s, 0, s, c, 0, 0, 0, 1};
        turns.push_back(w.u);
        w.OnOrbalinkAction(COrbalinkHelper::kRot);
    }
    EXPECT_FALSE(eventLoopRan);
    EXPECT_EQ(w.Outgoing(id), 6u);

    ASSERT_TRUE(WaitFor([&] { return partner.Received().size() == 6 && w.Outgoing(id) == 0; }));
    const auto got = partner.Received();
    EXPECT_EQ(got[0].action, COrbalinkHelper::kAck);
    for (std::size_t i = 0; i < turns.size(); ++i) {
        EXPECT_EQ(got[i + 1].action, COrbalinkHelper::kRot);
        EXPECT_EQ(got[i + 1].Matrix(), turns[i]);
    }
    EXPECT_EQ(w.Sessions().size(), 1u);
    EXPECT_TRUE(w.lost.empty());
}

// A partner that has taken records and then goes away: its session ends and
// the user is told once, however many turns are sent after it.
TEST_F(LinkOverSockets, PartnerThatGoesAwayIsDroppedAndToldOnce)
{
    enum Way { kQuits, kDiesLeavingItsSocket, kClosesUnanswered };
    const struct {
        const char* what;
        Way way;
    } cases[] = {{"quits", kQuits},
                 {"dies, leaving its socket behind", kDiesLeavingItsSocket},
                 {"closes the connection without answering", kClosesUnanswered}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StandInPartner partner(channel_);
        ASSERT_TRUE(partner.Start());
        Linked own(channel_);
        FakeWindow& w = own.window;
        const std::uint32_t id = StandInPartner::Id();
        ASSERT_TRUE(w.OnCopyData(id, Make(id, COrbalinkHelper::kInit, kSession).ToBytes()));
        Drain(w);
        ASSERT_TRUE(WaitFor([&] { return w.Outgoing(id) == 0; }));
        ASSERT_EQ(partner.Received().size(), 1u);

        partner.Stop();
        const QString in = CInstanceSocket::ChannelFolder(channel_) + QStringLiteral("/%1-").arg(id);
        QLocalServer closer;
        int leftBehind = -1;
        if (c.way == kDiesLeavingItsSocket) {
            // A socket file that nobody listens on.
            leftBehind = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(in + QStringLiteral("dead.sock"));
            std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()));
            ASSERT_EQ(::bind(leftBehind, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ::close(leftBehind);
        } else if (c.way == kClosesUnanswered) {
            ASSERT_TRUE(closer.listen(in + QStringLiteral("closer.sock")));
            QObject::connect(&closer, &QLocalServer::newConnection, &closer, [&closer] {
                while (QLocalSocket* s = closer.nextPendingConnection()) {
                    s->abort();
                    s->deleteLater();
                }
            });
        }
        w.OnOrbalinkAction(COrbalinkHelper::kRot);
        w.OnOrbalinkAction(COrbalinkHelper::kRot);
        ASSERT_TRUE(WaitFor([&] { return !w.HasSession(); }));
        w.OnOrbalinkAction(COrbalinkHelper::kRot);
        QTest::qWait(20);
        EXPECT_EQ(w.lost, std::vector<std::uint32_t>{id});
        EXPECT_EQ(w.Outgoing(id), 0u);
        EXPECT_FALSE(w.log.empty());
        // A socket nobody listens on is cleared away.
        if (c.way == kDiesLeavingItsSocket) {
            EXPECT_FALSE(QFile::exists(in + QStringLiteral("dead.sock")));
        }
    }
}

} // namespace
