// Anchored layout of a resizable window's child controls: each registered
// control keeps its geometry at registration and an anchor word saying
// whether it moves with the right or bottom edge, stays centred, or grows
// with the window. Every pass starts from the registration geometry, so
// repeated resizing never accumulates rounding errors. The owner registers
// its controls once they exist, sets `active`, and calls Adjust() from its
// resize handler.
#pragma once
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <list>

class CAdjustWindows {
public:
    // Anchor bits; they combine.
    static constexpr std::uint16_t kCentreX = 0x001; // x moves by half the width change
    static constexpr std::uint16_t kCentreY = 0x002; // y moves by half the height change
    static constexpr std::uint16_t kRight = 0x010;   // x follows the right edge
    static constexpr std::uint16_t kBottom = 0x020;  // y follows the bottom edge
    static constexpr std::uint16_t kGrowX = 0x100;   // the width grows with the window
    static constexpr std::uint16_t kGrowY = 0x200;   // the height grows with the window

    struct Item;
    // May change the new rectangle before it is applied.
    using AdjustCallback = void (*)(Item& item);

    struct Item {
        QPointer<QWidget> control;
        std::uint16_t anchor = 0;
        QRect parentAtRegistration; // the parent's client rectangle
        QRect parentAtLastLayout;
        QRect controlAtRegistration; // in the parent's coordinates
        QRect newRect;
        AdjustCallback callback = nullptr;
    };

    CAdjustWindows() = default;
    virtual ~CAdjustWindows() = default;

    // Registers a control (a null one is ignored); registering it again ORs
    // the anchor bits into its record.
    void Add(QWidget* control, std::uint16_t anchor, AdjustCallback callback = nullptr);
    // One layout pass; nothing while not active.
    void Adjust();

    const std::list<Item>& Items() const { return items_; }

    QWidget* parent = nullptr;
    bool active = false;

private:
    std::list<Item> items_;
};
