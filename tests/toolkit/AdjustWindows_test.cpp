// Anchored layout: children follow the edges of a window that is resized.
#include "toolkit/AdjustWindows.h"

#include "QtTestApp.h"

#include <QEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A window that lays its children out on every resize, as a dialog does.
class Host : public QWidget {
public:
    CAdjustWindows layout;
    void resizeEvent(QResizeEvent*) override { layout.Adjust(); }
};

// Counts the moves and resizes a control gets.
class Child : public QWidget {
public:
    using QWidget::QWidget;
    // Lets a test tell a pass that moved nothing from one that set the same geometry again.
    int geometryChanges = 0;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::Move || e->type() == QEvent::Resize) ++geometryChanges;
        return QWidget::event(e);
    }
};

} // namespace

TEST(AdjustWindows, AnchorsMoveAndGrowFromTheRegistrationGeometry)
{
    struct Case {
        std::uint16_t anchor;
        int dw, dh;
        QRect expected; // from (10, 20, 30, 40) in a 200 x 100 window
    };
    // Each bit applies the full change by itself: with kRight and kGrowX, 50 goes both to x (10 to
    // 60) and to the width (30 to 80). In the last case half of 20 shifts x and y by 10, and the
    // height grows from 40 to 60.
    const Case cases[] = {
        {0, 50, 30, QRect(10, 20, 30, 40)},
        {CAdjustWindows::kRight, 50, 30, QRect(60, 20, 30, 40)},
        {CAdjustWindows::kBottom, 50, 30, QRect(10, 50, 30, 40)},
        {CAdjustWindows::kGrowX, 50, 30, QRect(10, 20, 80, 40)},
        {CAdjustWindows::kGrowY, 50, 30, QRect(10, 20, 30, 70)},
        {CAdjustWindows::kRight | CAdjustWindows::kGrowX, 50, 30, QRect(60, 20, 80, 40)},
        {CAdjustWindows::kCentreX, 7, 0, QRect(13, 20, 30, 40)}, // half of 7 is 3
        {CAdjustWindows::kCentreX, -7, 0, QRect(7, 20, 30, 40)}, // and of -7, -3
        {CAdjustWindows::kCentreY, 0, 9, QRect(10, 24, 30, 40)},
        {CAdjustWindows::kCentreX | CAdjustWindows::kCentreY | CAdjustWindows::kGrowY, 20, 20, QRect(20, 30, 30, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor);
        Host host;
        host.resize(200, 100);
        auto* child = new Child(&host);
        // Set before Add, because the expected rectangles are measured from the geometry at
        // registration.
        child->setGeometry(10, 20, 30, 40);
        host.layout.Add(child, c.anchor);
        host.layout.active = true;
        host.show();
        host.resize(200 + c.dw, 100 + c.dh);
        EXPECT_EQ(child->geometry(), c.expected);
        // Back to the registration size: back to the registration geometry.
        host.resize(200, 100);
        EXPECT_EQ(child->geometry(), QRect(10, 20, 30, 40));
    }
}

TEST(AdjustWindows, RepeatedResizingDoesNotDrift)
{
    Host host;
    host.resize(200, 100);
    auto* child = new Child(&host);
    child->setGeometry(50, 10, 20, 20);
    host.layout.Add(child, CAdjustWindows::kCentreX);
    host.layout.active = true;
    host.show();
    // Odd steps, shrinking and growing, would let rounding pile up if each pass started from the
    // previous one.
    for (int w : {201, 202, 203, 207, 199, 213, 205}) host.resize(w, 100);
    host.resize(207, 100);
    // 207 - 200 is 7, half of it 3, and 50 + 3 is 53. Halving each step's change instead would add
    // up to 2 and give 52.
    EXPECT_EQ(child->x(), 53);
}

TEST(AdjustWindows, RegisteringTwiceCombinesTheAnchors)
{
    Host host;
    host.resize(200, 100);
    auto* child = new Child(&host);
    child->setGeometry(0, 0, 10, 10);
    host.layout.Add(child, CAdjustWindows::kRight);
    host.layout.Add(child, CAdjustWindows::kBottom);
    host.layout.Add(nullptr, CAdjustWindows::kBottom); // ignored
    ASSERT_EQ(host.layout.Items().size(), 1u);
    // The second Add merged its bit into the first item instead of replacing the anchor.
    EXPECT_EQ(host.layout.Items().front().anchor, 0x030);
    host.layout.active = true;
    host.show();
    host.resize(210, 120);
    // The window grew by 10 and 20, and the child moved by both from (0, 0).
    EXPECT_EQ(child->geometry(), QRect(10, 20, 10, 10));
}

TEST(AdjustWindows, InactiveOrUnchangedPassesMoveNothing)
{
    Host host;
    host.resize(200, 100);
    auto* child = new Child(&host);
    child->setGeometry(5, 5, 10, 10);
    host.layout.Add(child, CAdjustWindows::kRight);
    host.show();
    // Lets the events from show() arrive before the resize under test.
    QCoreApplication::processEvents();
    host.resize(260, 100); // not active yet
    EXPECT_EQ(child->x(), 5);
    host.layout.active = true;
    host.layout.Adjust();
    // The 60 pixels gained while inactive are not lost: 5 + 60 is 65.
    EXPECT_EQ(child->x(), 65);
    // Cleared because the move just made was counted.
    child->geometryChanges = 0;
    host.layout.Adjust(); // nothing changed
    EXPECT_EQ(child->geometryChanges, 0);
}

TEST(AdjustWindows, CallbackMayChangeTheNewRectangle)
{
    Host host;
    host.resize(200, 100);
    auto* child = new Child(&host);
    child->setGeometry(0, 0, 10, 10);
    // The callback gets the item before its rectangle is applied: growth alone would give 10 + 100
    // = 110, which it cuts to 25.
    host.layout.Add(child, CAdjustWindows::kGrowX,
                    [](CAdjustWindows::Item& item) { item.newRect.setWidth(std::min(item.newRect.width(), 25)); });
    host.layout.active = true;
    host.show();
    host.resize(300, 100);
    EXPECT_EQ(child->width(), 25);
}
