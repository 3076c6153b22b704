// The diffraction frame on the link: a partner's 'rot ' turns the shown
// crystal, the turn goes on to other sessions but not back, and a turn of
// the frame's own reaches the partner. The partner is a socket of the test.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <cmath>

#include "AlertRecorder.h"
#include "../diffraction/DiffractionFixture.h"
#include "crystallography/Crystal.h"
#include "diffraction/DiffractionErrors.h"
#include "diffraction/LiveLink.h"
#include "framework-core/Report.h"
#include "framework/Message.h"
#include "platform/InstanceSocket.h"

namespace {

using Rec = COrbalinkHelper::ActionRec;

class LinkedFrame : public DiffractionTest {
protected:
    void SetUp() override
    {
        DiffractionTest::SetUp();
        ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
        own_ = std::make_unique<CInstanceSocket>(QStringLiteral("zplinkframe"));
        partner_ = std::make_unique<CInstanceSocket>(QStringLiteral("zplinkframe"));
        ASSERT_TRUE(own_->Listen());
        ASSERT_TRUE(partner_->Listen());
        frame->AttachLinkSocket(own_.get());
        for (std::uint32_t id : {kPartner, kThird}) {
            partner_->SetHandler(COrbalinkHelper::CopyDataName(id), [this, id](const QByteArray& p, bool& handled) {
                handled = true;
                Rec r;
                if (Rec::FromBytes(p, r)) received.push_back({id, r});
                return QByteArray("\x01", 1);
            });
        }
    }
    void TearDown() override
    {
        frame->AttachLinkSocket(nullptr);
        DiffractionTest::TearDown();
    }
    void Open(std::uint32_t partner, const QUuid& session)
    {
        QByteArray reply;
        ASSERT_TRUE(partner_->SendTo(
            own_->SocketPath(), COrbalinkHelper::CopyDataName(frame->LinkWindowId()),
            COrbalinkHelper::InitActionRec(partner, COrbalinkHelper::kInit, COrbalinkHelper::GuidBytes(session)).ToBytes(),
            1000, &reply));
        ASSERT_EQ(reply, QByteArray("\x01", 1));
    }
    static bool WaitFor(const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 5000) QTest::qWait(5);
        return done();
    }
    static constexpr std::uint32_t kPartner = 0x7001;
    static constexpr std::uint32_t kThird = 0x7002;
    const QUuid first_{QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}")};
    const QUuid second_{QStringLiteral("{10112233-4455-6677-8899-aabbccddeeff}")};
    std::unique_ptr<CInstanceSocket> own_, partner_;
    struct Got {
        std::uint32_t to;
        Rec rec;
    };
    std::vector<Got> received;
};

TEST_F(LinkedFrame, PartnersTurnTheCrystalAndSeeEachOthersTurns)
{
    Open(kPartner, first_);
    Open(kThird, second_);
    ASSERT_TRUE(WaitFor([&] { return received.size() == 2; })); // the two 'ack '
    received.clear();

    CCrystal* crystal = frame->GetCrystal();
    ASSERT_TRUE(crystal);
    // The crystal's U carries its cell: a turn of it is R U.
    const std::array<float, 9> u0 = crystal->U;
    const std::array<float, 9> quarter = {0, -1, 0, 1, 0, 0, 0, 0, 1}, mirror = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<float, 9> turned{}, mirrored{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            for (std::size_t k = 0; k < 3; ++k) {
                turned[3 * i + j] += quarter[3 * i + k] * u0[3 * k + j];
                mirrored[3 * i + j] += mirror[3 * i + k] * u0[3 * k + j];
            }
    const auto send = [&](const std::array<float, 9>& u) {
        Rec rot = COrbalinkHelper::InitActionRec(kPartner, COrbalinkHelper::kRot, COrbalinkHelper::GuidBytes(first_));
        rot.SetMatrix(u);
        QByteArray reply;
        EXPECT_TRUE(partner_->SendTo(own_->SocketPath(), COrbalinkHelper::CopyDataName(frame->LinkWindowId()),
                                     rot.ToBytes(), 1000, &reply));
        return reply;
    };
    // A rotation alone would squash quartz into a unit cube, a mirrored U
    // would turn it inside out: both refused, and the crystal stays.
    EXPECT_EQ(send(quarter), QByteArray("\x00", 1));
    EXPECT_EQ(send(mirrored), QByteArray("\x00", 1));
    QTest::qWait(30);
    EXPECT_EQ(crystal->U, u0);
    EXPECT_TRUE(received.empty());

    EXPECT_EQ(send(turned), QByteArray("\x01", 1));
    ASSERT_TRUE(WaitFor([&] { return !received.empty(); }));
    QTest::qWait(30);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(crystal->U[std::size_t(i)], turned[std::size_t(i)], 1e-5f);
    // Passed on to the other session only.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].to, kThird);
    EXPECT_EQ(received[0].rec.action, COrbalinkHelper::kRot);
    EXPECT_EQ(COrbalinkHelper::GuidFromBytes(received[0].rec.guid), second_);

    // The frame's own turn ("PlotMoved") goes to both.
    received.clear();
    QVSendMessage(frame, QVMsgPlotMoved.sync, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return received.size() == 2; }));
    for (const auto& g : received) EXPECT_EQ(g.rec.Matrix(), crystal->U);
}

// Both partners go away: the next turn finds neither, their sessions end,
// and the user is told once, in an alert of its own.
TEST_F(LinkedFrame, PartnersThatGoAwayAreToldOnce)
{
    Open(kPartner, first_);
    Open(kThird, second_);
    ASSERT_TRUE(WaitFor([&] { return received.size() == 2; }));
    std::vector<std::uint32_t> alerts;
    bool ended = false;
    {
        AlertRecorder recorder;
        partner_.reset();
        QVSendMessage(frame, QVMsgPlotMoved.sync, 0, 0);
        QVSendMessage(frame, QVMsgPlotMoved.sync, 0, 0);
        ended = WaitFor([&] { return !frame->HasSession() && !recorder.codes.empty(); });
        QTest::qWait(30);
        alerts = recorder.codes;
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(alerts, std::vector<std::uint32_t>{CQVXLinkLost::kCode});
}

} // namespace
