// The grid: a parallelogram divided into cells, laid over the pattern and
// stretched, sheared, turned and moved until its nodes sit on observed spots.
// Its cell (two side lengths and the angle between them) is what the
// orientation fit matches against the crystal (GridFit.cpp).
//
// Geometry: the centre G is the plot centre plus the position. In a frame
// with y up, the X side is lengthX along -bearing and the Y side lengthY
// beta degrees further counter-clockwise; corners A = G - (X + Y) / 2,
// B = A + X, C = A + X + Y, D = A + Y, mirrored back to the screen.
#pragma once
#include <QPainterPath>
#include <QPointF>

#include <array>
#include <memory>
#include <string>

#include "graphics/Shadow.h"
#include "tools/Tool.h"
#include "resources/menus/MenuIds.h"

class CGrid : public CGridFlatRec, public CTool {
public:
    using FlatRec = CGridFlatRec;

    enum : unsigned {
        kMenuId = MenuId::kGrid,
    };
    // Status texts.
    enum : unsigned {
        kIdsGridBearing = 2454,
        kIdsGridUnit = 2455,
        kIdsFitResult = 2456,
        kIdsInfo = 2457,
        kIdsExtendedInfo = 2458,
    };
    static constexpr float kMinimumSize = 24.0f; // pixels, from the first draw on
    static constexpr float kHandleSize = 8.0f;   // pixels
    static constexpr int kShadowSize = 2;
    static constexpr int kMaxOptimizePasses = 100;

    // From the preferences ("GridBeta", "GridLengthX", ..., "GridOffset",
    // "GridColor", "GridBearing", "GridVisible", "GridLocked").
    explicit CGrid(IToolHost* owner);
    // From a saved state, with no owner.
    explicit CGrid(const FlatRec& rec);
    ~CGrid() override;

    std::unique_ptr<CToolFlatRec> Clone() const override;
    int MenuId() const override { return kMenuId; }
    void OnHidden() override { FollowBanner(); }

    void SetFlat(const CToolFlatRec& rec) override;
    void GetFlat(CToolFlatRec& rec) const override;
    bool HitTest(const QVGraphics::CQVPoint& point) const override;
    void Deselect() override;
    void Draw(QPainter* g, const QVGraphics::CQVRect& plot) override;
    bool BeginDrag(const QVGraphics::CQVPoint& point) override;
    bool OnCommand(unsigned id) override;
    void Drag(const QVGraphics::CQVPoint& current, QVGraphics::CQVPoint delta, Qt::KeyboardModifiers modifiers) override;
    // Back to the built-in grid at the centre, shown.
    void Reset() override;
    bool OnUpdateCmdUI(CQVCmdUI& ui) override;
    void EnsurePlaced() override;

    // ---- menu commands
    // Refused with the information beep at the most divisions a session keeps.
    void AddDivisionX();
    void AddDivisionY();
    // Refused with the information beep at one division.
    void RemoveDivisionX();
    void RemoveDivisionY();
    void MakeHorizontal();
    void MakePerpendicular();

    // ---- the orientation fit (GridFit.cpp)
    // Reduces the cell to its two shortest lattice vectors; on success the
    // outputs (each optional) are the shortest, the second and the shorter
    // diagonal of the reduced cell. Raises CQVXCantOptimizeGrid (the grid
    // unchanged) when 100 passes do not settle.
    void OptimizeGrid(float* a = nullptr, float* b = nullptr, float* d = nullptr);
    void CalculateOrientation();
    void ApplyGridFit(const std::int32_t uvw[3], const std::int32_t hkl1[3], const std::int32_t hkl2[3]);
    void BestFit();
    void NextBestFit();
    void PreviousBestFit();
    void ShowInfo(bool extended);

    // ---- geometry (screen coordinates of the owner's client area)
    struct Corners {
        QPointF a, b, c, d;
    };
    // The corners for a plot rectangle, turned by the bearing or not.
    Corners GetCorners(const QVGraphics::CQVRect& plot, bool rotated) const;
    // The grid centre for a plot rectangle.
    QPointF GetCentre(const QVGraphics::CQVRect& plot) const;
    // Handle n (1 to 8) centre: corners 1 D, 3 A, 5 B, 7 C; edge middles
    // 2 D-A, 4 A-B, 6 B-C, 8 C-D.
    static QPointF HandlePoint(const Corners& corners, int handle);
    // The outline alone, or with the division lines.
    QPainterPath BuildGridPath(const QVGraphics::CQVRect& plot, bool rotated, bool outlineOnly) const;
    QPainterPath AddHandles(const QVGraphics::CQVRect& plot, bool rotated) const;
    // Rebuilds the grid from four corners (screen coordinates): ignored when
    // a side or a cell height would fall below the minimum size.
    void SetFromCorners(const QPointF& a, const QPointF& b, const QPointF& d, const QPointF& c);

    int GetGrabbedHandle() const { return grabbedHandle_; }
    float GetMinimumSize() const { return minimumSize_; }

private:
    static bool IsCornerHandle(int handle) { return handle == 1 || handle == 3 || handle == 5 || handle == 7; }
    void SetGrabbedHandle(int handle);
    void RotateByDrag(const QVGraphics::CQVPoint& current, const QVGraphics::CQVPoint& delta);
    bool FitCommandsUsable() const;

    // The status banner the grid put up last, so that a change of the grid
    // shows it again with the new numbers: a reading left stale is a wrong
    // cell for the user who indexes a photograph with it.
    enum class Banner { None, Bearing, Unit, Fit, Info, ExtendedInfo };
    struct BannerState {
        float lengthX, lengthY, beta, bearing;
        int divisionsX, divisionsY;
        bool operator==(const BannerState&) const = default;
    };
    BannerState CurrentBannerState() const;
    // Shows the banner of the kind with the grid's numbers now.
    void ShowBanner(Banner kind);
    // Notes the banner just shown (the fit shows its own).
    void RememberBanner(Banner kind);
    // After a change: the grid's banner, while it is still up, follows the
    // grid (a fit's banner becomes the grid unit's: the grid no longer is
    // the fit); taken down when the grid was hidden.
    void FollowBanner();

    float minimumSize_ = 0.0f;
    int grabbedHandle_ = 0;
    Banner banner_ = Banner::None;
    BannerState bannerState_{};
    std::u16string bannerText_;
    std::unique_ptr<QVGraphics::CShadowPath> shadow_;
};
