// The crosshairs: one horizontal and one vertical line across the plot
// through its centre, marking the pattern's origin. They are never dragged;
// their context menu is a colour popup, and they are drawn opaque and
// without smoothing. Position and bearing are kept but never used.
#pragma once
#include <memory>

#include "graphics/Shadow.h"
#include "tools/Tool.h"

class CCrosshairs : public CToolFlatRec, public CTool {
public:
    using FlatRec = CToolFlatRec;
    static constexpr int kShadowSize = 2;
    // A point within this distance of a line (inclusive) hits it.
    static constexpr float kHitTolerance = 0.5f;

    // From the preferences ("CrosshairsColor", made opaque; "CrosshairsVisible").
    explicit CCrosshairs(IToolHost* owner);
    // From a saved state, with no owner.
    explicit CCrosshairs(const FlatRec& rec);
    ~CCrosshairs() override;

    std::unique_ptr<CToolFlatRec> Clone() const override;

    bool HitTest(const QVGraphics::CQVPoint& point) const override;
    void Draw(QPainter* g, const QVGraphics::CQVRect& plot) override;
    bool BeginDrag(const QVGraphics::CQVPoint& point) override;
    void Drag(const QVGraphics::CQVPoint& current, QVGraphics::CQVPoint delta, Qt::KeyboardModifiers modifiers) override;
    // Opens the colour popup at (x, y) for the owner window; the popup tells
    // the owner the chosen colour (kMsgColorSelEnd), which sets it opaque.
    void ShowContextMenu(QWidget* owner, int x, int y) override;
    // Back to the preferences' state.
    void Reset() override;

private:
    std::unique_ptr<QVGraphics::CShadowPath> shadow_;
};
