// Two real processes of the program showing one crystal, the second started
// with "QVS=" and "QVW=" naming the first: turning one turns the other, and no turn comes
// back. The test joins each of them in a session of its own, so it can turn
// either and hear what the other passes on; bad records are refused and turn
// nothing.
#include <gtest/gtest.h>

#include <QUuid>

#include <cmath>
#include <limits>
#include <optional>

#include <unistd.h>

#include "ProgramProcesses.h"
#include "QtTestApp.h"
#include "diffraction/LiveLink.h"

namespace {

using Rec = COrbalinkHelper::ActionRec;
using U9 = std::array<float, 9>;

// A rotation by `deg` degrees about the unit axis (x, y, z), row by row.
U9 Rotation(double deg, double x, double y, double z)
{
    const double n = std::sqrt(x * x + y * y + z * z);
    x /= n, y /= n, z /= n;
    const double c = std::cos(deg * M_PI / 180), s = std::sin(deg * M_PI / 180), t = 1 - c;
    return {float(t * x * x + c),     float(t * x * y - s * z), float(t * x * z + s * y),
            float(t * x * y + s * z), float(t * y * y + c),     float(t * y * z - s * x),
            float(t * x * z - s * y), float(t * y * z + s * x), float(t * z * z + c)};
}

// The product r c of two matrices, row by row.
U9 Times(const U9& r, const U9& c)
{
    U9 p{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            for (std::size_t k = 0; k < 3; ++k) p[3 * i + j] += r[3 * i + k] * c[3 * k + j];
    return p;
}

// The orientation of the sample (quartz: a = b = 4.916 Å, c = 5.4054 Å,
// gamma = 120°) turned by `r`: the cell's axes as columns, a along x and b in
// the xy plane, then turned. The crystal's U carries its cell this way.
U9 QuartzTurnedBy(const U9& r)
{
    const double a = 4.916, c = 5.4054, g = 120 * M_PI / 180;
    const U9 cell = {float(a), float(a * std::cos(g)), 0, 0, float(a * std::sin(g)), 0, 0, 0, float(c)};
    return Times(r, cell);
}

bool Near(const U9& a, const U9& b)
{
    for (std::size_t i = 0; i < 9; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-4f) return false;
    return true;
}

class LinkedProcesses : public ProgramProcesses {
protected:
    void SetUp() override
    {
        ProgramProcesses::SetUp();
        listener_ = std::make_unique<CInstanceSocket>(CInstanceHandOver::ChannelName());
        ASSERT_TRUE(listener_->Listen());
        listener_->SetHandler(COrbalinkHelper::CopyDataName(kTest), [this](const QByteArray& p, bool& handled) {
            handled = true;
            Rec r;
            if (Rec::FromBytes(p, r)) heard_.push_back(r);
            return QByteArray("\x01", 1);
        });
    }

    // The socket of the instance with process id `pid`.
    QString SocketOf(qint64 pid) const
    {
        for (const QString& peer : probe_->Peers())
            if (QFileInfo(peer).fileName().startsWith(QStringLiteral("%1-").arg(pid))) return peer;
        return QString();
    }
    // Sends a record to an instance; its one-byte answer, or empty.
    QByteArray Send(qint64 pid, const QByteArray& bytes)
    {
        QByteArray reply;
        probe_->SendTo(SocketOf(pid), COrbalinkHelper::CopyDataName(std::uint32_t(pid)), bytes, 2000, &reply);
        return reply;
    }
    // Joins the instance in a session of the test's own; true once it has
    // answered with its 'ack '.
    bool Join(qint64 pid, const QUuid& session)
    {
        heard_.clear();
        const auto g = COrbalinkHelper::GuidBytes(session);
        if (Send(pid, COrbalinkHelper::InitActionRec(kTest, COrbalinkHelper::kInit, g).ToBytes()) != "\x01")
            return false;
        const bool acked = WaitFor([&] { return !heard_.empty(); }, 5000) && heard_.size() == 1 &&
                           heard_[0].action == COrbalinkHelper::kAck && heard_[0].guid == g &&
                           heard_[0].PayloadWord(0) == std::uint32_t(pid);
        heard_.clear();
        return acked;
    }
    Rec Rot(const QUuid& session, const U9& u) const
    {
        Rec r = COrbalinkHelper::InitActionRec(kTest, COrbalinkHelper::kRot, COrbalinkHelper::GuidBytes(session));
        r.SetMatrix(u);
        return r;
    }
    // Everything heard within `ms`, which must be exactly one 'rot ' of
    // `session`; its matrix.
    std::optional<U9> HearOneTurn(const QUuid& session, int ms = 1500)
    {
        WaitFor([&] { return !heard_.empty(); }, 5000);
        QTest::qWait(ms); // anything echoed would arrive meanwhile
        std::vector<Rec> got;
        got.swap(heard_);
        if (got.size() != 1 || got[0].action != COrbalinkHelper::kRot ||
            got[0].guid != COrbalinkHelper::GuidBytes(session)) {
            std::string what;
            for (const Rec& r : got)
                what += ' ' + QByteArray::fromRawData(reinterpret_cast<const char*>(&r.action), 4).toStdString() + '/' +
                        COrbalinkHelper::GuidFromBytes(r.guid).toString().toStdString();
            ADD_FAILURE() << "heard" << what << "; expected one turn";
            return std::nullopt;
        }
        return got[0].Matrix();
    }

    const std::uint32_t kTest = std::uint32_t(::getpid());
    std::unique_ptr<CInstanceSocket> listener_;
    std::vector<Rec> heard_;
};

TEST_F(LinkedProcesses, TheSecondStartedWithTheFirstsWindowTurnsWithIt)
{
    GroupedProcess* first = Start({kSample});
    ASSERT_TRUE(WaitFor([&] { return Ask(CInstanceHandOver::kHasEmptyWindow) == "0"; })) << "the first shows no crystal";
    const qint64 a = first->processId();
    const QUuid link = QUuid::createUuid();
    GroupedProcess* second = Start({kSample, QStringLiteral("-QVS=") + link.toString(QUuid::WithoutBraces),
                                    QStringLiteral("-QVW=%1").arg(a, 0, 16)});
    const qint64 b = second->processId();
    ASSERT_TRUE(WaitFor([&] { return !SocketOf(b).isEmpty(); })) << "the second never listened";

    // Once the second shows its crystal, its own session has been asked for.
    ASSERT_TRUE(WaitFor([&] {
        QByteArray reply;
        return probe_->SendTo(SocketOf(b), QString::fromLatin1(CInstanceHandOver::kHasEmptyWindow), {}, 2000, &reply) &&
               reply == "0";
    })) << "the second shows no crystal";
    const QUuid withA = QUuid::createUuid(), withB = QUuid::createUuid();
    ASSERT_TRUE(Join(a, withA));
    ASSERT_TRUE(Join(b, withB));

    // The test turns the first: the second turns with it and passes the turn
    // on to the test, and nothing comes back to the first (which would pass
    // it on to the test as well).
    const U9 u1 = QuartzTurnedBy(Rotation(30, 1, 2, 3));
    ASSERT_EQ(Send(a, Rot(withA, u1).ToBytes()), "\x01");
    const auto fromB = HearOneTurn(withB);
    ASSERT_TRUE(fromB);
    EXPECT_TRUE(Near(*fromB, u1));

    // And the other way round.
    const U9 u2 = QuartzTurnedBy(Rotation(-75, 0, 1, 0));
    ASSERT_EQ(Send(b, Rot(withB, u2).ToBytes()), "\x01");
    const auto fromA = HearOneTurn(withA);
    ASSERT_TRUE(fromA);
    EXPECT_TRUE(Near(*fromA, u2));

    // Bad records are refused; the second does not turn, so the first hears
    // of nothing and the test hears nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QByteArray wrongVersion = Rot(withB, u1).ToBytes();
    wrongVersion[0] = 2;
    const struct {
        const char* what;
        QByteArray bytes;
    } bad[] = {
        {"short", Rot(withB, u1).ToBytes().left(63)},
        {"long", Rot(withB, u1).ToBytes() + QByteArray(1, '\0')},
        {"wrong version", wrongVersion},
        {"NaN in U", Rot(withB, {1, 0, 0, 0, nan, 0, 0, 0, 1}).ToBytes()},
        {"U of a unit cube", Rot(withB, Rotation(30, 1, 2, 3)).ToBytes()},
        {"U stretched", Rot(withB, Times({1.5f, 0, 0, 0, 1, 0, 0, 0, 1}, u1)).ToBytes()},
        {"U mirrored", Rot(withB, Times({-1, 0, 0, 0, 1, 0, 0, 0, 1}, u1)).ToBytes()},
        {"unknown session", Rot(QUuid::createUuid(), u1).ToBytes()},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Send(b, c.bytes), QByteArray("\x00", 1));
    }
    QTest::qWait(1500);
    EXPECT_TRUE(heard_.empty()) << "a refused record turned a crystal";

    // The link still works afterwards.
    const U9 u3 = QuartzTurnedBy(Rotation(10, 1, 0, 0));
    ASSERT_EQ(Send(b, Rot(withB, u3).ToBytes()), "\x01");
    const auto again = HearOneTurn(withA);
    ASSERT_TRUE(again);
    EXPECT_TRUE(Near(*again, u3));
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(second->state(), QProcess::Running);
}

// The link forms and carries turns in a runtime folder too long for a
// socket's address, as a system may give one.
class LinkedInALongRuntimeFolder : public LinkedProcesses, public testing::WithParamInterface<std::size_t> {
protected:
    LinkedInALongRuntimeFolder() { runtimeBytes_ = GetParam(); }
};

TEST_P(LinkedInALongRuntimeFolder, TheSecondStartedWithTheFirstsWindowTurnsWithIt)
{
    GroupedProcess* first = Start({kSample});
    ASSERT_TRUE(WaitFor([&] { return Ask(CInstanceHandOver::kHasEmptyWindow) == "0"; })) << "the first shows no crystal";
    const qint64 a = first->processId();
    GroupedProcess* second = Start({kSample, QStringLiteral("-QVS=") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                                    QStringLiteral("-QVW=%1").arg(a, 0, 16)});
    const qint64 b = second->processId();
    ASSERT_TRUE(WaitFor([&] { return !SocketOf(b).isEmpty(); })) << "the second never listened";
    EXPECT_TRUE(SocketOf(b).startsWith(QString::fromStdString(runtimeFolder_) + u'/'));
    ASSERT_TRUE(WaitFor([&] {
        QByteArray reply;
        return probe_->SendTo(SocketOf(b), QString::fromLatin1(CInstanceHandOver::kHasEmptyWindow), {}, 2000, &reply) &&
               reply == "0";
    })) << "the second shows no crystal";
    const QUuid withA = QUuid::createUuid(), withB = QUuid::createUuid();
    ASSERT_TRUE(Join(a, withA));
    ASSERT_TRUE(Join(b, withB));
    const U9 u = QuartzTurnedBy(Rotation(40, 3, 1, 2));
    ASSERT_EQ(Send(a, Rot(withA, u).ToBytes()), "\x01");
    const auto fromB = HearOneTurn(withB);
    ASSERT_TRUE(fromB) << "the second did not turn with the first";
    EXPECT_TRUE(Near(*fromB, u));
}

INSTANTIATE_TEST_SUITE_P(Bytes, LinkedInALongRuntimeFolder, testing::Values(std::size_t(120), std::size_t(200)));

} // namespace
