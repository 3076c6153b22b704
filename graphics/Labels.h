// Labels on a pattern: one line of text placed in a box at any angle, at a
// given size or at the largest size at which the rotated text still fits the
// box, optionally embossed; and the angle overlay of a measurement (two arms,
// the arc at their vertex and the angle's value along the bisector).
#pragma once
#include "graphics-types/Color.h"
#include "graphics-types/QVRect.h"
#include "graphics/TextStyle.h"

#include <QPointF>
#include <QString>

class QPainter;

namespace QVGraphics {

// Degrees folded into [0, 360), keeping the fraction: -30 gives 330, 720.5
// gives 0.5, 360 gives 0. A value that is not finite gives 0.
float NormalizeLabelAngle(float degrees);

// The fitted box of a label (size 0): the largest box of the text's aspect
// that, rotated by the angle, fits in `box`; false when there is none.
bool FitRotatedLabelBox(float textAspect, float angle, float boxWidth, float boxHeight, float& width, float& height);

// Draws `text` rotated by `angle` degrees (clockwise on the screen) about the
// centre of `box`. A size of 0 fits the text in the box; an emboss depth
// other than 0 adds a lighter copy above and a darker one below. An empty
// text draws nothing.
void DrawRotatedLabel(QPainter* painter, const QString& text, const QString& face, TextStyle style, CColor colour,
                      float angle, float emboss, const CQVRect& box, float size);
// The pattern's labels: with a halo of `haloColour` (which becomes
// LabelHaloColor), the angle in radians.
void DrawLabelText(QPainter* painter, const QString& text, const CQVRect& box, CColor colour, CColor haloColour,
                   const QString& face, float size, TextStyle style, float angleRadians);

// The measurement overlay of the angle A-V-B with `value` written as
// "%.2f°". An empty face is the dialog font; the line width is in screen
// pixels.
void DrawMeasurement(QPainter* painter, CColor lineColour, CColor haloColour, CColor labelColour, const QString& face,
                     float labelSize, TextStyle style, float lineWidth, QPointF a, QPointF v, QPointF b, float value);

// The arc DrawMeasurement draws for arms in the directions thetaA and thetaB
// (degrees, clockwise on the screen from the x axis): its start and sweep,
// over the smaller angle between them. ax and bx decide a half circle.
void MeasurementArc(float thetaA, float thetaB, float ax, float bx, float& start, float& sweep);

} // namespace QVGraphics
