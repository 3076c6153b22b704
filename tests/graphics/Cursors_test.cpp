/*
 * Checks the cursor cache, the locked cursor and the hooks of the session reader once graphics
 * have been started. The fixture runs the start-up before each test, so repeated calls have to
 * succeed. Cached cursors are compared by address, which is how a cursor set earlier is recognised
 * when it is handed back. The locked cursor is shared between threads and shown through Qt's
 * override cursor, so the test that sets it ends by clearing it with null.
 */
#include "graphics/CursorCache.h"
#include "graphics/GraphicsStartup.h"

#include "files/ZPSessionFile.h"
#include "QtTestApp.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QThread>

#include <thread>

using namespace QVGraphics;

namespace {

class CursorTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
    // graphics.
    void SetUp() override { ASSERT_TRUE(InitGdiPlus()); }
};

} // namespace

TEST_F(CursorTest, CacheHoldsOurArtAndTheDesktopShapes)
{
    struct Art {
        std::uint32_t id;
        int size;
        QPoint hot;
    };
    for (Art a : {Art{2100, 32, {7, 7}}, Art{2101, 32, {7, 7}}, Art{2102, 21, {7, 7}}, Art{2103, 21, {7, 7}},
                  Art{2104, 28, {13, 13}}}) {
        SCOPED_TRACE(a.id);
        const QCursor* c = FindCachedCursor(a.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->shape(), Qt::BitmapCursor);
        EXPECT_EQ(c->pixmap().size(), QSize(a.size, a.size));
        EXPECT_EQ(c->hotSpot(), a.hot);
        // The art marks its hot spot: something opaque lies within a pixel of it.
        const QImage img = c->pixmap().toImage();
        // Counts the pixels more than half opaque in the 3 x 3 square around the hot spot.
        int opaque = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) opaque += qAlpha(img.pixel(a.hot + QPoint(dx, dy))) > 128;
        if (a.id != 2104) { // the crosshair leaves its centre open
            EXPECT_GT(opaque, 0);
        }
        // ... and its corners far from the mark are clear.
        EXPECT_EQ(qAlpha(img.pixel(a.size - 1, 0)), 0);
    }
    // These ids map to shapes of the desktop and have no art, which is why LoadBitmapCursor
    // refuses 2105 below.
    struct System {
        std::uint32_t id;
        Qt::CursorShape shape;
    };
    for (System s : {System{2105, Qt::ArrowCursor}, System{2106, Qt::PointingHandCursor}, System{2107, Qt::IBeamCursor},
                     System{2108, Qt::WaitCursor}, System{2109, Qt::SizeVerCursor}, System{2110, Qt::SizeHorCursor}}) {
        const QCursor* c = FindCachedCursor(s.id);
        ASSERT_NE(c, nullptr) << s.id;
        EXPECT_EQ(c->shape(), s.shape) << s.id;
    }
    EXPECT_EQ(FindCachedCursor(2111), nullptr);
    EXPECT_EQ(FindCachedCursor(2500), nullptr);
    QCursor none;
    EXPECT_FALSE(LoadBitmapCursor(2105, none)); // no art of that id
    EXPECT_EQ(CursorHotSpot(2105), QPoint(0, 0));
}

TEST_F(CursorTest, SetCursorLockedAnswersThePreviousAndIsSafeFromAnotherThread)
{
    const QCursor* hand = FindCachedCursor(2106);
    const QCursor* wait = FindCachedCursor(2108);
    ASSERT_TRUE(hand && wait);
    EXPECT_EQ(SetCursorLocked(hand), nullptr);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    // Null therefore has two meanings: nothing was locked before, or the cursor was already the
    // one in force.
    EXPECT_EQ(SetCursorLocked(hand), nullptr); // unchanged
    const QCursor* previous = nullptr;
    std::thread worker([&] { previous = SetCursorLocked(wait); });
    worker.join();
    EXPECT_EQ(previous, hand);
    // The locked cursor changes at once, while Qt's override cursor follows only when events are
    // processed.
    EXPECT_EQ(CurrentLockedCursor(), wait);
    // Applied by the user-interface thread once it handles its events.
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(SetCursorLocked(nullptr), wait);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(CursorTest, StartUpIsOnceAndPlugsTheSessionReadersHooks)
{
    EXPECT_TRUE(InitGdiPlus());
    EXPECT_TRUE(IsGraphicsStarted());
    const auto& decode = CZPSessionFile::GetPictureDecoder();
    ASSERT_TRUE(decode);
    QImage img(3, 3, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    EXPECT_TRUE(decode(std::vector<std::uint8_t>(png.begin(), png.end())));
    // Half the file still begins with a valid PNG signature, so the decoder has to fail on the
    // missing data, not on the header.
    EXPECT_FALSE(decode(std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2)));
    const auto& resolve = CZPSessionFile::GetFontResolver();
    ASSERT_TRUE(resolve);
    // An unknown family still resolves to some name, not to an empty one.
    EXPECT_FALSE(resolve(u"Nowhere Sans").empty());
}
