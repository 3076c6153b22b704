// The grid's orientation fit: the cell reduced to its two shortest lattice
// vectors, the crystal's zone axes scored against its length ratios, and the
// best zone applied (view direction, scale, cell and in-plane turn); and the
// banners that show the grid's numbers.
#include <algorithm>
#include <array>
#include <cmath>

#include "crystallography/Crystal.h"
#include "crystallography/DiffractionSettings.h"
#include "crystallography/ReflexionGeneration.h"
#include "crystallography/ZoneAxes.h"
#include "framework-core/Status.h"
#include "framework/Message.h"
#include "records/PlotSettings.h"
#include "toolkit/CmdUI.h"
#include "tools/Grid.h"
#include "tools/ToolErrors.h"
#include "tools/ToolGeometry.h"
#include "tools/ToolHost.h"
#include "resources/menus/CommandIds.h"

using ToolGeometry::kDegreesToRadians;
using ToolGeometry::kRadiansToDegrees;

namespace {

// Lengths that agree to this fraction count as equal: the reduction computes
// a diagonal that equals a side (a 60 or 120 degree cell, or one just
// reduced) through a different sum, and an exact comparison would take the
// last-bit difference for a shorter vector and go round for ever.
constexpr double kSameLength = 1e-5;
// Directions within this many degrees are the same.
constexpr double kSameDirection = 0.01;

double Fold(double degrees) { return double(FoldDegrees(float(degrees))); }

bool SameLength(double x, double y) { return std::fabs(x - y) <= kSameLength * std::max(std::fabs(x), std::fabs(y)); }

// A bearing as a banner prints it, one decimal, in [0, 360): 359.97 would
// otherwise read "360.0".
float BannerDegrees(double degrees)
{
    const double tenths = std::round(Fold(degrees) * 10.0) / 10.0;
    return float(tenths >= 360.0 ? 0.0 : tenths);
}

double Acos(double c) { return std::acos(std::clamp(c, -1.0, 1.0)) * kRadiansToDegrees; }

// Direction in the view plane, degrees in [0, 360), with the axes' own cases.
double PlaneDirection(double x, double y)
{
    if (x == 0.0) return y > 0.0 ? 90.0 : 270.0;
    if (y == 0.0) return x > 0.0 ? 0.0 : 180.0;
    return Fold(std::atan2(y, x) * kRadiansToDegrees);
}

void SendViewDirection(float u, float v, float w)
{
    // A direction [uvw] (wParam 1), not a plane normal.
    float direction[3] = {u, v, w};
    CQVMsgGeneral message(QVMsgChangeViewDir.id, QVLParam(direction), 1, false);
    message.Deliver(CQVMessage::kSent);
}

Vector3 ViewFrameVector(const CCrystal& crystal, const std::int32_t hkl[3])
{
    return Transform3(crystal.UGStar, {float(hkl[0]), float(hkl[1]), float(hkl[2])});
}

DiffractionSettings EngineSettings(const CPlotSettings& plot)
{
    DiffractionSettings s;
    s.mode = std::int32_t(plot.mode);
    s.radiation = std::int32_t(plot.radiation);
    s.lambdaElectron = plot.lambdaElectron;
    s.lambdaXRay = plot.lambdaXRay;
    s.lambdaLaueMin = plot.lambdaLaueMin;
    s.dMin = plot.dMin;
    s.restrictNumRefs = plot.restrictNumRefs;
    s.maxNumRefs = std::int32_t(plot.maxNumRefs);
    return s;
}

} // namespace

void CGrid::OptimizeGrid(float* aOut, float* bOut, float* dOut)
{
    struct Candidate {
        double length, direction;
    };
    double theta = 360.0 - bearing; // direction of the X side, counter-clockwise
    double lx = lengthX, ly = lengthY, angle = beta;
    const double nx = numDivisionsX, ny = numDivisionsY;
    for (int pass = 0; pass < kMaxOptimizePasses; ++pass) {
        const double a = lx / nx, b = ly / ny;
        const double cosB = std::cos(angle * kDegreesToRadians);
        const double d1 = std::sqrt(std::max(0.0, a * a + b * b - 2 * a * b * cosB)); // |X - Y|
        const double d2 = std::sqrt(std::max(0.0, a * a + b * b + 2 * a * b * cosB)); // |X + Y|
        // A flat or empty cell has no two shortest vectors.
        if (!(a > 0.0) || !(b > 0.0) || !(d1 > 0.0) || !(d2 > 0.0) || !std::isfinite(d1 + d2)) break;
        const double h1 = d1 / 2, h2 = d2 / 2;
        const double phi2 = Acos((h2 * h2 + a * a - h1 * h1) / (2 * a * h2));
        const double phi1 = Acos((h1 * h1 + a * a - h2 * h2) / (2 * a * h1));

        // Ordered by length; equal lengths keep the order given.
        std::array<Candidate, 4> c{};
        const Candidate given[4] = {{a, theta}, {b, theta + angle}, {d1, theta - phi1}, {d2, theta + phi2}};
        int n = 0;
        for (const Candidate& next : given) {
            int at = n;
            while (at > 0 && next.length < c[at - 1].length && !SameLength(next.length, c[at - 1].length)) {
                c[at] = c[at - 1];
                --at;
            }
            c[at] = next;
            ++n;
        }
        if (SameLength(c[0].length, a) && SameLength(c[1].length, b)) {
            if (aOut) *aOut = float(a);
            if (bOut) *bOut = float(b);
            if (dOut) *dOut = float(c[2].length);
            lengthX = float(lx);
            lengthY = float(ly);
            beta = float(angle);
            SetAngle(FoldDegrees(float(360.0 - theta)));
            ShowBanner(Banner::Unit);
            RedrawOwner();
            return;
        }
        lx = nx * c[0].length;
        ly = ny * c[1].length;
        theta = Fold(c[0].direction);
        // The angle from the new X to the new Y counter-clockwise, taken as
        // that to -Y when above 180.
        angle = Fold(c[1].direction - c[0].direction);
        if (angle > 180.0) angle -= 180.0;
    }
    QVThrow<CQVXCantOptimizeGrid>(2, 0, __LINE__);
}

void CGrid::CalculateOrientation()
{
    CPlotSettings* plot = GetPlotSettings();
    CCrystal* crystal = GetCrystal();
    CZoneAxisList* list = GetFitList();
    if (!plot || !crystal || !list) return;
    float a = 0, b = 0, d = 0;
    OptimizeGrid(&a, &b, &d);
    std::int32_t uvw[3], hkl1[3], hkl2[3];
    float misfit = 0;
    if (FindNearestDirection(*crystal, EngineSettings(*plot), *list, a, b, d, uvw, hkl1, hkl2, misfit))
        ApplyGridFit(uvw, hkl1, hkl2);
}

void CGrid::ApplyGridFit(const std::int32_t uvw[3], const std::int32_t hkl1[3], const std::int32_t hkl2[3])
{
    CPlotSettings* plot = GetPlotSettings();
    CCrystal* crystal = GetCrystal();
    if (!plot || !crystal) return;
    const float u = float(uvw[0]), v = float(uvw[1]), w = float(uvw[2]);
    SendViewDirection(u, v, w);

    auto dStar = [&](const std::int32_t* h) {
        return double(CalcDStar(crystal->GStar, float(h[0]), float(h[1]), float(h[2])));
    };
    const double dStar1 = dStar(hkl1), dStar2 = dStar(hkl2);
    if (!(dStar1 > 0.0) || !(dStar2 > 0.0) || !std::isfinite(dStar1 + dStar2)) return;
    plot->SetScale(float((double(lengthX) / numDivisionsX + double(lengthY) / numDivisionsY) / (dStar1 + dStar2)));
    lengthX = float(plot->scale * dStar1 * numDivisionsX);
    lengthY = float(plot->scale * dStar2 * numDivisionsY);

    const auto inPlane = [&](const std::int32_t* h, double& phi) {
        const Vector3 r = ViewFrameVector(*crystal, h);
        phi = PlaneDirection(r[0], r[1]);
        return r;
    };
    double phi1 = 0, phi2 = 0;
    const Vector3 r1 = inPlane(hkl1, phi1), r2 = inPlane(hkl2, phi2);
    const double n1 = std::sqrt(double(r1[0]) * r1[0] + double(r1[1]) * r1[1] + double(r1[2]) * r1[2]);
    const double n2 = std::sqrt(double(r2[0]) * r2[0] + double(r2[1]) * r2[1] + double(r2[2]) * r2[2]);
    const double q = (double(r1[0]) * r2[0] + double(r1[1]) * r2[1] + double(r1[2]) * r2[2]) / (n1 * n2);
    const double gamma = q > 1.0 ? 0.0 : (q < -1.0 ? 180.0 : std::acos(q) * kRadiansToDegrees);

    // Y along the second vector when it lies gamma counter-clockwise of the
    // first, else along its opposite. The directions carry rounding, so they
    // are compared within a small angle.
    const double off = std::fabs(Fold(gamma + phi1) - phi2);
    double angle = std::min(off, 360.0 - off) <= kSameDirection ? gamma : 180.0 - gamma;

    // Keep the acute or obtuse character of the user's cell by looking from
    // the other side; the picture is mirrored, so the first vector's
    // direction is taken again.
    if ((beta < 90.0f && angle > 90.0) || (beta > 90.0f && angle < 90.0)) {
        SendViewDirection(-u, -v, -w);
        angle = 180.0 - angle;
        inPlane(hkl1, phi1);
    }
    beta = FoldDegrees(float(angle));

    // The first vector along the grid's X side; the grid keeps its bearing.
    crystal->Rotate(0.0f, 0.0f, float((360.0 - bearing) - phi1));
    if (owner_) owner_->ToolCrystalTurned();

    CStatus::SetSubtitle(kIdsFitResult, uvw[0], uvw[1], uvw[2], lengthX / numDivisionsX, lengthY / numDivisionsY, beta);
    RememberBanner(Banner::Fit);
    if (!plot->showHKL) {
        CQVMsgMenuCmd labels(nullptr, Cmd::kShowLabels);
        labels.Post();
    }
    RedrawOwner();
}

void CGrid::BestFit()
{
    CZoneAxisList* list = GetFitList();
    if (!list || list->records.empty()) return;
    list->cursor = 0;
    const ZoneAxisRec& r = list->records[0];
    const std::int32_t uvw[3] = {r.u, r.v, r.w};
    const std::int32_t h1[3] = {r.vector[0].h, r.vector[0].k, r.vector[0].l};
    const std::int32_t h2[3] = {r.vector[1].h, r.vector[1].k, r.vector[1].l};
    ApplyGridFit(uvw, h1, h2);
}

void CGrid::NextBestFit()
{
    CZoneAxisList* list = GetFitList();
    if (!list || list->cursor + 1 >= list->records.size()) return;
    ++list->cursor;
    const ZoneAxisRec& r = list->records[list->cursor];
    const std::int32_t uvw[3] = {r.u, r.v, r.w};
    const std::int32_t h1[3] = {r.vector[0].h, r.vector[0].k, r.vector[0].l};
    const std::int32_t h2[3] = {r.vector[1].h, r.vector[1].k, r.vector[1].l};
    ApplyGridFit(uvw, h1, h2);
}

void CGrid::PreviousBestFit()
{
    CZoneAxisList* list = GetFitList();
    if (!list || list->records.empty() || list->cursor == 0) return;
    list->cursor = std::min(list->cursor, list->records.size()) - 1;
    const ZoneAxisRec& r = list->records[list->cursor];
    const std::int32_t uvw[3] = {r.u, r.v, r.w};
    const std::int32_t h1[3] = {r.vector[0].h, r.vector[0].k, r.vector[0].l};
    const std::int32_t h2[3] = {r.vector[1].h, r.vector[1].k, r.vector[1].l};
    ApplyGridFit(uvw, h1, h2);
}

void CGrid::ShowInfo(bool extended) { ShowBanner(extended ? Banner::ExtendedInfo : Banner::Info); }

CGrid::BannerState CGrid::CurrentBannerState() const
{
    return {lengthX, lengthY, beta, bearing, numDivisionsX, numDivisionsY};
}

void CGrid::ShowBanner(Banner kind)
{
    const double a = double(lengthX) / numDivisionsX, b = double(lengthY) / numDivisionsY, angle = beta;
    switch (kind) {
    case Banner::None: return;
    case Banner::Bearing: CStatus::SetSubtitle(kIdsGridBearing, BannerDegrees(360.0 - bearing)); break;
    case Banner::Unit:
    case Banner::Fit: CStatus::SetSubtitle(kIdsGridUnit, float(a), float(b), float(angle)); break;
    case Banner::Info:
    case Banner::ExtendedInfo: {
        const double cosB = std::cos(angle * kDegreesToRadians);
        const double dMinus = std::sqrt(std::max(0.0, a * a + b * b - 2 * a * b * cosB));
        const double dPlus = std::sqrt(std::max(0.0, a * a + b * b + 2 * a * b * cosB));
        if (kind == Banner::Info) {
            CStatus::SetSubtitle(kIdsInfo, float(a), float(b), float(angle), float(dMinus), float(dPlus),
                                 BannerDegrees(360.0 - bearing));
            break;
        }
        const double d1 = a <= b ? a : b, d2 = a <= b ? b : a;
        const double d3 = dMinus <= dPlus ? dMinus : dPlus;
        const double a12 = angle >= 90.0 ? angle : 180.0 - angle;
        const double a13 = Acos((d1 * d1 + d3 * d3 - d2 * d2) / (2 * d1 * d3));
        const double a23 = a12 - a13;
        CStatus::SetSubtitle(kIdsExtendedInfo, float(d1), float(d2), float(d3), float(d2 / d1), float(d3 / d1),
                             float(d3 / d2), float(a12), float(a13), float(a23));
        break;
    }
    }
    // The fit's own banner is put up by the fit; shown again, it is the unit's.
    RememberBanner(kind == Banner::Fit ? Banner::Unit : kind);
}

void CGrid::RememberBanner(Banner kind)
{
    banner_ = kind;
    bannerState_ = CurrentBannerState();
    bannerText_ = CStatus::GetSubtitle();
}

void CGrid::FollowBanner()
{
    if (banner_ == Banner::None) return;
    // Another banner took its place: nothing of the grid's is up any more.
    if (CStatus::GetSubtitle() != bannerText_) {
        banner_ = Banner::None;
        return;
    }
    if (!visible) {
        CStatus::ClearSubtitle(true);
        banner_ = Banner::None;
        return;
    }
    if (CurrentBannerState() != bannerState_) ShowBanner(banner_);
}

bool CGrid::FitCommandsUsable() const
{
    if (!owner_ || !owner_->ToolHasCrystalData()) return false;
    const CPlotSettings* plot = owner_->ToolPlotSettings();
    return plot && (plot->mode == QVTypes::DiffractionMode::TEM || plot->mode == QVTypes::DiffractionMode::Precession);
}

bool CGrid::OnUpdateCmdUI(CQVCmdUI& ui)
{
    const unsigned id = ui.m_nID;
    if (id == Cmd::kToolChangeColour || (id >= Cmd::kToolAddDivision && id <= Cmd::kToolReset) ||
        (id >= Cmd::kGridAddDivisionY && id <= Cmd::kGridShowExtendedInfo)) {
        ui.Enable(true);
        return true;
    }
    if (id >= Cmd::kCalculateOrientation && id <= Cmd::kPreviousBestFit) {
        const CZoneAxisList* list = GetFitList();
        bool on = FitCommandsUsable();
        if (on) {
            const std::size_t size = list ? list->records.size() : 0;
            const std::size_t cursor = list ? list->cursor : 0;
            switch (id) {
            case Cmd::kBestFit: on = size > 0; break;
            case Cmd::kNextBestFit: on = cursor + 1 < size; break;
            case Cmd::kPreviousBestFit: on = size > 0 && cursor > 0; break;
            default: break;
            }
        }
        ui.Enable(on);
        return true;
    }
    return false;
}
