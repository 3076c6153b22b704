/*
 * Draws text labels turned about the centre of their box, and the on-screen measurement of an
 * angle: two lines, an arc and the value in degrees. DrawMeasurement works out the arc with
 * MeasurementArc, places a box for the value on the bisector and hands it to DrawLabelText, which
 * goes on to DrawRotatedLabel. That method either uses a given text size or, for size 0, finds one
 * through FitRotatedLabelBox and repeated measuring. Two shared values take part:
 * RotatedLabelFlag, set while a label is drawn, and LabelHaloColor, which must be set before the
 * text is drawn.
 */
#include "graphics/Labels.h"

#include "crystallography/Matrix3.h"
#include "framework-core/Utils.h"
#include "graphics/DrawingValues.h"
#include "graphics/GraphicsState.h"
#include "graphics/PointConversion.h"
#include "graphics/QVPen.h"
#include "graphics/TextEngine.h"
#include "graphics/TextRendering.h"

#include <QPainter>

#include <cfloat>
#include <cmath>
#include <numbers>

namespace QVGraphics {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
// Bounds the fitting loop in case measured sizes never settle.
constexpr int kMaxFitRounds = 64;

// Puts the rotated-label flag back however the label ends.
class RotatedLabelScope {
public:
    RotatedLabelScope() : previous_(RotatedLabelFlag) { RotatedLabelFlag = true; }
    ~RotatedLabelScope() { RotatedLabelFlag = previous_; }
    RotatedLabelScope(const RotatedLabelScope&) = delete;
    RotatedLabelScope& operator=(const RotatedLabelScope&) = delete;

private:
    bool previous_;
};

// The tolerance applies to each axis separately, and points this close give no usable direction
// for an angle.
bool Coincide(QPointF p, QPointF q)
{
    return std::fabs(p.x() - q.x()) < 1.0 / 1024 && std::fabs(p.y() - q.y()) < 1.0 / 1024;
}

// Lets MeasurementArc compare with 180 exactly: a difference of 179.99998 left by float arithmetic
// becomes 180.
float RoundTo4(float v)
{
    const double scaled = std::round(double(v) * 10000.0); // std::round: halves away from zero
    return float(scaled / 10000.0);
}

} // namespace

// Folds whole degrees and fraction separately. For -30.5 the whole part gives -30, the fraction
// brings it to -30.5, and adding 360 gives 329.5; 725.25 gives 5.25. An angle that is not finite
// counts as 0.
float NormalizeLabelAngle(float a)
{
    if (!std::isfinite(a)) return 0.0f;
    const double whole = std::trunc(std::fabs(double(a)));
    double folded = std::fmod(whole, 360.0);
    if (a < 0) folded = -folded;
    folded += double(a) - std::trunc(double(a));
    if (folded < 0) folded += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360, which has to read as 0.
    if (folded >= 360.0) folded = 0.0;
    return float(folded);
}

// Here r is the text's height over its width. Two candidates of that shape are computed: the
// first, once turned, is as tall as the box, the second as wide. With r = 0.4, angle 0 and a box
// of 99 x 41 the first is 102 x 40, too wide, so the second, 97 x 39, is taken. Sizes are cut to
// whole units.
bool FitRotatedLabelBox(float r, float angle, float W, float H, float& width, float& height)
{
    width = height = 0;
    if (!(r > 0) || !std::isfinite(r) || !(W > 0) || !(H > 0)) return false;
    // The angle folded into [0, 90]: a label reads the same turned by 180
    // degrees, and its box is the mirror image for -a.
    double a = NormalizeLabelAngle(angle);
    // For example 200 becomes 20, and 330 becomes -30 and then 30.
    if (a > 270) a -= 360;
    else if (a > 90) a -= 180;
    a = std::fabs(a);
    const double alpha = std::atan(r) / kDeg, beta = std::atan(1.0 / r) / kDeg;
    const double g = 90.0 - a;
    double w1, h1, w2, h2;
    if (a >= -45 && a <= 45) {
        const double T = std::tan(a * kDeg), C = std::cos(a * kDeg);
        w1 = std::trunc((std::tan((g - alpha) * kDeg) * H / 2 + H * T / 2) * 2 * C);
        h1 = std::trunc(w1 * r);
        h2 = std::trunc((std::tan((g - beta) * kDeg) * W / 2 + W * T / 2) * 2 * C);
        w2 = std::trunc(h2 / r);
    } else {
        // Beyond 45 degrees the same two candidates are reached through half the label's diagonal,
        // which avoids the tangent of an angle near 90.
        const double tA = std::tan((g - alpha) * kDeg) * H / 2, tB = std::tan((g - beta) * kDeg) * W / 2;
        h1 = std::trunc(2 * std::sqrt(H * H / 4.0 + tA * tA) * std::sin(alpha * kDeg));
        w1 = std::trunc(h1 / r);
        w2 = std::trunc(2 * std::sqrt(W * W / 4.0 + tB * tB) * std::sin(beta * kDeg));
        h2 = std::trunc(w2 * r);
    }
    double tw = w1, th = h1;
    // Written as negated comparisons so that a NaN also moves on to the second candidate.
    if (!(w1 <= W) || !(h1 <= H)) {
        tw = w2;
        th = h2;
    }
    // Cutting to whole units can leave 0 for a very small box; such a label is not drawn.
    if (!std::isfinite(tw) || !std::isfinite(th) || !(tw > 0) || !(th > 0)) return false;
    width = float(tw);
    height = float(th);
    return true;
}

// A size of 0 asks for the text to be fitted to the box; any other size is used as given, and a
// negative one draws nothing. The box is stated unrotated, and only its centre stays in place when
// the painter turns.
void DrawRotatedLabel(QPainter* painter, const QString& text, const QString& face, TextStyle style, CColor colour,
                      float angle, float emboss, const CQVRect& box, float size)
{
    if (!painter || text.isEmpty() || !std::isfinite(size)) return;
    const RotatedLabelScope flag;
    const float pivotX = box.fx + box.fwidth / 2, pivotY = box.fy + box.fheight / 2;
    if (!std::isfinite(pivotX) || !std::isfinite(pivotY)) return;
    const float a = NormalizeLabelAngle(angle);
    const CGraphicsState state(painter);
    CQVRect labelBox = box;
    bool scaled = true;
    if (size == 0.0f) {
        scaled = false;
        QSizeF measured;
        const float boxPoints = PixelsToPoints(painter, CQVPoint(0, box.fheight)).fy;
        if (!(boxPoints > 0)) return;
        // This first measurement serves only for the text's proportions; the size it uses is not
        // kept.
        MeasureFormattedText(painter, text, face, style, measured, false, nullptr, boxPoints);
        if (!(measured.width() > 0) || !(measured.height() > 0)) return;
        const float r = float(measured.height() / measured.width());
        float tw = 0, th = 0;
        if (!FitRotatedLabelBox(r, a, box.fwidth, box.fheight, tw, th)) return;
        const float s0 = PixelsToPoints(painter, CQVPoint(0, th)).fy;
        float s = s0;
        // Starts from the target height in points and only ever shrinks. If the text measures 1.25
        // times the target width, a size of 20 becomes 16 and is measured again. Height is
        // corrected only once the width fits, and the loop ends when both fit or a step is 0.01 or
        // less.
        for (int round = 0; round < kMaxFitRounds; ++round) {
            MeasureFormattedText(painter, text, face, style, measured, false, nullptr, s);
            if (!(measured.width() > 0) || !(measured.height() > 0)) return;
            const float fw = float(measured.width()) / tw, fh = float(measured.height()) / th;
            const float previous = s;
            if (fw > 1) s /= fw;
            else if (fh > 1) s /= fh;
            const bool fitted = fw <= 1 && fh <= 1;
            if (!(s < s0) || fitted || std::fabs(s - previous) <= 0.01f) break;
        }
        size = s;
        labelBox = CQVRect();
        labelBox.SetF(0, 0, tw, th);
        labelBox.tag = CQVRect::kFloats;
        labelBox.Synchronize();
        labelBox.CenterIn(box);
    }
    if (!(size > 0)) return;
    style |= Style::kSingleLine | Style::kCenterV;
    // Turns about the box centre rather than the painter's origin, so the positions below can
    // still be given in the box's unrotated coordinates.
    painter->translate(pivotX, pivotY);
    painter->rotate(a);
    painter->translate(-pivotX, -pivotY);
    // Right alignment wins over centring when both bits are set. Vertically the anchor is the
    // centre, matching the kCenterV added above.
    const float ax = (style & Style::kAlignRight) ? labelBox.fx + labelBox.fwidth
                     : (style & Style::kCenterH)  ? pivotX
                                                  : labelBox.fx;
    const float ay = pivotY;
    // The light copy goes above and the dark one below along the label's own upright, because the
    // painter is already turned. The true colour must come last to lie on top.
    if (emboss != 0.0f) {
        const float d = emboss * DrawScale();
        CColor light = colour, dark = colour;
        light.Lighten(0.9f);
        dark.Darken(0.9f);
        DrawTextSingleLine(painter, text, face, size, style, light, ax, ay - d, scaled);
        DrawTextSingleLine(painter, text, face, size, style, dark, ax, ay + d, scaled);
    }
    DrawTextSingleLine(painter, text, face, size, style, colour, ax, ay, scaled);
}

// DrawRotatedLabel has no parameter for the halo, so its colour travels through the shared
// LabelHaloColor, which keeps this value after the call.
void DrawLabelText(QPainter* painter, const QString& text, const CQVRect& box, CColor colour, CColor haloColour,
                   const QString& face, float size, TextStyle style, float angleRadians)
{
    LabelHaloColor = haloColour;
    DrawRotatedLabel(painter, text, face, style | Style::kHalo, colour, float(angleRadians * 180.0 / std::numbers::pi),
                     0.0f, box, size);
}

// Gives the smaller arc between the two directions, in degrees, running from start towards rising
// angles. For 10 and 350 the difference is 340, so the arc starts at 350 and sweeps 20. At exactly
// 180 it starts from the point with the smaller x, or the larger angle when they tie, so swapping
// a and b keeps the same half.
void MeasurementArc(float thetaA, float thetaB, float ax, float bx, float& start, float& sweep)
{
    sweep = RoundTo4(std::fabs(thetaB - thetaA));
    if (sweep == 180.0f) {
        start = (ax > bx || (ax == bx && thetaB > thetaA)) ? thetaB : thetaA;
    } else if (thetaB > thetaA) {
        start = thetaA;
        if (sweep > 180.0f) {
            start = thetaB;
            sweep = 360.0f - sweep;
        }
    } else if (sweep < 180.0f) {
        start = thetaB;
    } else {
        start = thetaA;
        sweep = 360.0f - sweep;
    }
}

void DrawMeasurement(QPainter* painter, CColor lineColour, CColor haloColour, CColor labelColour, const QString& faceIn,
                     float labelSize, TextStyle style, float lineWidth, QPointF a, QPointF v, QPointF b, float value)
{
    if (!painter) return;
    for (QPointF p : {a, v, b}) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return;
    }
    const QString face = faceIn.isEmpty() ? kDialogFace : faceIn;
    const float ds = DrawScale();
    // An opaque halo is made slightly translucent; one that already has transparency keeps its own
    // alpha.
    if (haloColour.GetA() == 255) haloColour = CColor((haloColour.argb & 0x00FFFFFFu) | (242u << 24));
    QPen pen(ToQColor(lineColour), lineWidth * ds, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPen haloPen = pen;
    haloPen.setColor(ToQColor(haloColour));
    haloPen.setWidthF((lineWidth + 2) * ds);
    const bool smoothing = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, SmoothingForOutput());
    const bool bOnA = Coincide(a, b);
    // Both halo lines are drawn before the coloured ones, so that one line's halo does not cover
    // the other line at the vertex.
    for (const QPen& p : {haloPen, pen}) {
        painter->setPen(p);
        painter->drawLine(QLineF(a, v));
        if (!bOnA) painter->drawLine(QLineF(v, b));
    }
    // Two coinciding points define no angle, so only the lines remain. The caller's antialiasing
    // hint has to be put back on this way out too.
    if (bOnA || Coincide(a, v) || Coincide(v, b)) {
        painter->setRenderHint(QPainter::Antialiasing, smoothing);
        return;
    }
    const float thetaA = Angle2D(float(v.x()), float(v.y()), float(a.x()), float(a.y())) * kRadToDegF;
    const float thetaB = Angle2D(float(v.x()), float(v.y()), float(b.x()), float(b.y())) * kRadToDegF;
    float start = 0, sweep = 0;
    MeasurementArc(thetaA, thetaB, float(a.x()), float(b.x()), start, sweep);
    // This is the side of the arc's box, so the arc's radius is half of it: 20 at a draw scale of
    // 1.
    const float r = 40.0f * ds;
    CQVRect arcBox(r, r);
    arcBox.CenterOn(float(v.x()), float(v.y()));
    const QRect arcRect(arcBox.left, arcBox.top, arcBox.width, arcBox.height);
    // Angles here run clockwise on the screen, QPainter's anticlockwise.
    for (const QPen& p : {haloPen, pen}) {
        painter->setPen(p);
        // drawArc counts in sixteenths of a degree: a start of 350 and a sweep of 20 become -5600
        // and -320.
        painter->drawArc(arcRect, qRound(-start * 16), qRound(-sweep * 16));
    }
    const double la = std::hypot(a.x() - v.x(), a.y() - v.y()), lb = std::hypot(b.x() - v.x(), b.y() - v.y());
    const QPointF uA = la > 0 ? (a - v) / la : QPointF(), uB = lb > 0 ? (b - v) / lb : QPointF();
    QPointF d;
    // The sum of the two unit vectors points along the bisector. For a straight angle they cancel
    // out, so a perpendicular is used instead: the one pointing up the screen, or to the right
    // when the lines are vertical.
    if (sweep != 180.0f) d = uA + uB;
    else if (uA.x() > 0) d = QPointF(uA.y(), -uA.x());
    else if (uA.x() < 0) d = QPointF(-uA.y(), uA.x());
    else d = QPointF(1, 0);
    const double dl = std::hypot(d.x(), d.y());
    const QPointF n = dl > 0 ? d / dl : QPointF();
    // The arctangent stays within 90 degrees either side of 0, so the value runs along the
    // bisector without ever standing upside down.
    const float rotation = d.x() == 0   ? float(std::numbers::pi / 2)
                           : d.y() == 0 ? 0.0f
                                        : float(std::atan(d.y() / d.x()));
    // When the bisector points left, the end of the text is what lies nearest the vertex, so the
    // text is aligned there.
    const TextStyle align = (d.x() < 0 && d.y() != 0) ? Style::kAlignRight : 0;
    const TextStyle labelStyle = align | (style & 0x1Fu) | Style::kCenterV;
    const QString text = QString::fromStdU16String(CUtils::Format(u"%.2f\u00B0", double(value)));
    QSizeF measured;
    MeasureFormattedText(painter, text, face, labelStyle, measured, true, nullptr, labelSize);
    const double w = measured.width(), h = measured.height();
    // Leaves the label's near end 0.55 r from the vertex, just outside the arc. With r = 40 and w
    // = 50 the centre is 47 away and the near end 22, against an arc radius of 20.
    const QPointF centre = v + n * ((1.1 * r + w) / 2);
    CQVRect labelBox;
    labelBox.SetF(0, 0, float(w), float(h));
    labelBox.tag = CQVRect::kFloats;
    labelBox.Synchronize();
    labelBox.CenterOn(float(centre.x()), float(centre.y()));
    DrawLabelText(painter, text, labelBox, labelColour, haloColour, face, labelSize, labelStyle, rotation);
    painter->setRenderHint(QPainter::Antialiasing, smoothing);
}

} // namespace QVGraphics
