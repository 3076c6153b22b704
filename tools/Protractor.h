// The protractor: a hub at its vertex and two arms, measuring the angle
// between two directions of the pattern (two rows of spots, say). The arm
// ends and the vertex are dragged, the whole tool moved or turned, its shape
// locked; presets and "Copy Angle" are in its menu.
//
// Geometry, in the tool frame (origin at the vertex V, x along the bearing,
// y down): the first arm runs along +x, the second is opened from it
// counter-clockwise by the angle. Each arm is a band 25 pixels wide on the
// outer side of its ray; the hub a disc 50 pixels across (drawn as a ring).
// An arm's handle lies 23 pixels back from its end and 12.5 pixels off its
// ray, inside the band.
#pragma once
#include <QPainterPath>
#include <QPointF>
#include <QTransform>

#include <memory>

#include "graphics/Shadow.h"
#include "tools/Tool.h"
#include "resources/menus/MenuIds.h"

class CProtractor : public CProtractorFlatRec, public CTool {
public:
    using FlatRec = CProtractorFlatRec;

    enum : unsigned {
        kMenuId = MenuId::kProtractor,
    };
    static constexpr float kPresets[8] = {0, 30, 45, 60, 90, 120, 135, 180};
    static constexpr float kBandWidth = 25.0f;
    static constexpr float kHubDiameter = 50.0f;
    static constexpr float kHubHole = 20.0f;    // the ring's inner circle, also the vertex handle
    static constexpr float kHandleBack = 23.0f; // from the arm's end
    static constexpr float kHandleOff = 12.5f;  // from the ray
    static constexpr float kHandleDiameter = 16.0f;
    static constexpr float kLabelWidth = 60.0f, kLabelHeight = 16.0f;
    static constexpr int kShadowSize = 2;

    // From the preferences ("ProtractorOffset", "ProtractorColor", ...).
    explicit CProtractor(IToolHost* owner);
    // From a saved state, with no owner.
    explicit CProtractor(const FlatRec& rec);
    ~CProtractor() override;

    std::unique_ptr<CToolFlatRec> Clone() const override;
    int MenuId() const override { return kMenuId; }

    void SetFlat(const CToolFlatRec& rec) override;
    void GetFlat(CToolFlatRec& rec) const override;
    bool HitTest(const QVGraphics::CQVPoint& point) const override;
    void Deselect() override;
    void Draw(QPainter* g, const QVGraphics::CQVRect& plot) override;
    bool BeginDrag(const QVGraphics::CQVPoint& point) override;
    bool OnCommand(unsigned id) override;
    void Drag(const QVGraphics::CQVPoint& current, QVGraphics::CQVPoint delta, Qt::KeyboardModifiers modifiers) override;
    // Back to the built-in protractor at the centre, shown.
    void Reset() override;
    bool OnUpdateCmdUI(CQVCmdUI& ui) override;
    void EnsurePlaced() override;

    // The opening folded into [0, 360), above 180 taken as 180; a redraw when
    // it changes.
    void SetOpeningAngle(float degrees);
    // Each arm at least the minimum arm length.
    void SetArmLengths(float first, float second);
    // Reshapes from the two arm handles and the vertex (screen points).
    void SetFromPoints(const QPointF& h1, const QPointF& v, const QPointF& h2);
    void MakeHorizontal();
    void MakePerpendicular();
    // The angle as "%.4f" on the clipboard.
    void CopyAngle() const;
    QString AngleText() const;

    // ---- geometry in screen coordinates for a plot rectangle
    QPointF Vertex(const QVGraphics::CQVRect& plot) const;
    QTransform Frame(const QVGraphics::CQVRect& plot) const;
    // Handle 1 or 2 (the arms' ends).
    QPointF HandlePoint(const QVGraphics::CQVRect& plot, int arm) const;
    // Both bands and the hub disc, turned with the bearing.
    QPainterPath Outline(const QVGraphics::CQVRect& plot) const;
    float MinimumArmLength() const { return minimumArmLength_; }
    bool IsMenuOpen() const { return menuOpen_; }
    // Which part the last press took: 1 and 2 the arm ends, 3 the vertex, 0 none.
    int Grabbed() const;

private:
    // In the tool frame.
    QPainterPath LocalOutline() const;
    QRectF LabelRect() const;
    QRectF LockRect() const;
    void SetGrabbed(bool first, bool second, bool vertex);

    bool firstEndGrabbed_ = false, secondEndGrabbed_ = false, vertexGrabbed_ = false, menuOpen_ = false;
    float minimumArmLength_ = 0.0f;
    std::unique_ptr<QVGraphics::CShadowPath> shadow_;
};
