/*
 * Places controls from the rectangles they had when they were registered plus the growth of their
 * parent since then. Add fills the list that Adjust walks twice, first to move the controls and
 * then to repaint them and note the parents' sizes. Controls are held by QPointer, so a destroyed
 * one is passed over while its entry stays in the list.
 */
#include "toolkit/AdjustWindows.h"

#include "framework/DocWnd.h"

void CAdjustWindows::Add(QWidget* control, std::uint16_t anchor, AdjustCallback callback)
{
    if (!control) return;
    for (Item& item : items_) {
        if (item.control.data() == control) {
            // The rectangles of the first registration stay, and a null callback leaves the
            // earlier one in place.
            item.anchor |= anchor;
            if (callback) item.callback = callback;
            return;
        }
    }
    QWidget* owner = control->parentWidget();
    if (!owner) owner = GetMainWnd();
    if (!parent) parent = owner;
    Item item;
    item.control = control;
    item.anchor = anchor;
    item.parentAtRegistration = owner ? owner->rect() : QRect();
    item.parentAtLastLayout = item.parentAtRegistration;
    // A child's geometry is already in its parent's coordinates.
    item.controlAtRegistration = control->geometry();
    item.newRect = item.controlAtRegistration;
    item.callback = callback;
    items_.push_back(item);
}

void CAdjustWindows::Adjust()
{
    if (!active) return;
    for (Item& item : items_) {
        QWidget* control = item.control.data();
        if (!control) continue;
        QWidget* owner = control->parentWidget() ? control->parentWidget() : GetMainWnd();
        const QRect current = owner ? owner->rect() : item.parentAtLastLayout;
        // For example, a parent registered 400 wide and now 500 gives dw = 100: kRight moves the
        // control by 100, kCentreX by 50, and kGrowX widens it by 100.
        const int dw = current.width() - item.parentAtRegistration.width();
        const int dh = current.height() - item.parentAtRegistration.height();
        QRect r = item.controlAtRegistration;
        // Nothing to do for a step without change since registration and no
        // change since the last layout.
        const bool unchanged = dw == 0 && dh == 0 && current == item.parentAtLastLayout;
        if (!unchanged) {
            if (item.anchor & kCentreX) r.translate(dw / 2, 0);
            if (item.anchor & kCentreY) r.translate(0, dh / 2);
            if (item.anchor & kRight) r.translate(dw, 0);
            if (item.anchor & kBottom) r.translate(0, dh);
            if (item.anchor & kGrowX) r.setWidth(r.width() + dw);
            if (item.anchor & kGrowY) r.setHeight(r.height() + dh);
        }
        item.newRect = r;
        if (item.callback) item.callback(item);
        if (item.newRect != control->geometry()) control->setGeometry(item.newRect);
    }
    // A second loop, because a registered control may itself be the parent of another; its size is
    // final only after the first loop.
    for (Item& item : items_) {
        QWidget* control = item.control.data();
        if (!control) continue;
        control->update();
        QWidget* owner = control->parentWidget() ? control->parentWidget() : GetMainWnd();
        if (owner) item.parentAtLastLayout = owner->rect();
    }
}
