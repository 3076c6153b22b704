// The live crystal link: the record's bytes, the receiving checks, the queue,
// sessions over real instance sockets with a fake partner, and two linked
// windows turning together.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "QtTestApp.h"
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
    bool recordOnly = true; // deliver nowhere, answer `answer`
    bool answer = true;
    bool partnerExists = true;
    bool hasCrystal = true;
    U9 u = kIdentity;
    int turns = 0;

protected:
    bool DeliverRecord(std::uint32_t target, const QByteArray& bytes) override
    {
        sent.push_back({target, bytes});
        return recordOnly ? answer : COrbalinkHelper::DeliverRecord(target, bytes);
    }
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

Rec Make(std::uint32_t sender, std::uint32_t action, const QUuid& g) { return COrbalinkHelper::InitActionRec(sender, action, COrbalinkHelper::GuidBytes(g)); }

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
    const unsigned char head[28] = {0x01, 0x00, 0x00, 0x00,                          // version
                                    0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,  // Data1-3 little-endian
                                    0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,  // Data4
                                    0x44, 0x33, 0x22, 0x11,                          // sender
                                    0x74, 0x69, 0x6E, 0x69};                         // 'init' reversed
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

TEST(LinkSessions, RefusedSendEndsTheSession)
{
    FakeWindow w(50);
    OpenSession(w, 60, kSession);
    OpenSession(w, 70, kOther);
    ASSERT_TRUE(w.OnCopyData(70, Make(70, COrbalinkHelper::kNone, kOther).ToBytes()));
    w.answer = false;
    w.OnOrbalinkAction(COrbalinkHelper::kRot);
    // The queue was emptied and holds the two sessions' 'term' records.
    const auto q = w.PendingQueue();
    ASSERT_EQ(q.size(), 2u);
    for (const auto& r : q) EXPECT_EQ(r.action, COrbalinkHelper::kTerm);
    Drain(w);
    EXPECT_TRUE(w.Sessions().empty());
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
        while (!done() && t.elapsed() < 5000) QTest::qWait(5);
        return done();
    }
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
    ASSERT_TRUE(partner.SendTo(target, COrbalinkHelper::CopyDataName(777), Rot(kPartner, kSession, kIdentity).ToBytes().left(40),
                               1000, &reply));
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
        ASSERT_TRUE(WaitFor([&] { return a.HasSession() && b.HasSession() && a.PendingQueue().empty() && b.PendingQueue().empty(); }));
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

} // namespace
