// The ruler: a bar with two draggable ends, divided into equal divisions,
// showing its length (or one division's) in pixels, inches, centimetres,
// millimetres or reciprocal ångströms.
//
// Geometry, in the tool frame (origin at the centre C, x along the bearing,
// y down): the body is (length + 50) x 50 centred on C; end A lies at
// -length/2, end B at +length/2, each with a round handle 20 pixels across;
// the label button, 90 x 16, hangs 4.5 pixels below C.
#pragma once
#include <QPainterPath>
#include <QPointF>
#include <QTransform>

#include <memory>
#include <vector>

#include "graphics/Shadow.h"
#include "tools/Tool.h"
#include "resources/menus/MenuIds.h"

class CRuler : public CRulerFlatRec, public CTool {
public:
    using FlatRec = CRulerFlatRec;

    enum : unsigned {
        kMenuId = MenuId::kRuler,
    };
    static constexpr float kBodyExtra = 50.0f; // the body's width beyond the length, and its height
    static constexpr float kHandleDiameter = 20.0f;
    static constexpr float kLabelWidth = 90.0f, kLabelHeight = 16.0f, kLabelTop = 4.5f;
    static constexpr float kMajorTick = 12.5f, kMinorTick = 5.0f;
    static constexpr float kBaseResolution = 72.0f;
    static constexpr int kShadowSize = 2;

    // From the preferences ("RulerLength", ..., "RulerLocked").
    explicit CRuler(IToolHost* owner);
    // From a saved state, with no owner.
    explicit CRuler(const FlatRec& rec);
    ~CRuler() override;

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
    void Reset() override;
    bool OnUpdateCmdUI(CQVCmdUI& ui) override;
    void EnsurePlaced() override;

    // The length (or one division's) in the units; 1/Å needs the document's
    // scale and is 0 without it.
    double GetMeasuredValue() const;
    // One division's value, whatever is displayed.
    double DivisionValue() const;
    // "%.1f", "%.2f" or "%.3f" by the units, and the unit's text.
    const char16_t* ValueFormat() const;
    QString UnitText() const;
    // What the label button shows.
    QString LabelText() const;
    // The measured value as "%.4f" on the clipboard.
    void CopyLength() const;

    void SetUnits(QVTypes::RulerUnits u);
    void SetDisplay(QVTypes::RulerDisplay d);
    // Refused with the information beep at the most divisions a session keeps.
    void AddDivision();
    // Refused with the information beep at one division.
    void RemoveDivision();
    void MakeHorizontal();
    void MakeVertical();
    // Length = the points' distance (at least the minimum), centred between
    // them, the bearing from the first to the second.
    void SetFromEnds(const QPointF& a, const QPointF& b);

    // ---- geometry in screen coordinates for a plot rectangle
    QPointF Centre(const QVGraphics::CQVRect& plot) const;
    QTransform Frame(const QVGraphics::CQVRect& plot) const;
    QPointF EndA(const QVGraphics::CQVRect& plot) const;
    QPointF EndB(const QVGraphics::CQVRect& plot) const;
    float MinimumLength() const { return minimumLength_; }
    // 1 end A, 2 end B, 0 the body.
    int Grabbed() const { return endAGrabbed_ ? 1 : (endBGrabbed_ ? 2 : 0); }
    // Where the ticks fall along the bar from end A, in the tool frame's x:
    // the majors and, when a division is wider than 20 pixels, the minors.
    std::vector<double> MajorTicks() const;
    std::vector<double> MinorTicks() const;

private:
    QRectF BodyRect() const;
    QRectF LabelRect() const;
    QRectF LockRect() const;
    void RotateAboutEnd(const QPointF& pivot, const QVGraphics::CQVPoint& current, const QVGraphics::CQVPoint& delta,
                        bool pivotIsB);

    bool endAGrabbed_ = false, endBGrabbed_ = false, menuPressed_ = false;
    float minimumLength_ = 0.0f;
    std::unique_ptr<QVGraphics::CShadowPath> shadow_;
};
