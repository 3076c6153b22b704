/*
 * Lays out and draws text along two paths. DrawFormattedText sets one line at an anchor point,
 * with overbars, arrow heads, halo and reduced script lines; WrapLines breaks text into plain
 * lines within a width, without that markup. MeasureFormattedText and DrawTextInRect choose the
 * path from the single-line and trimming flags and the rectangle, and have to choose alike for
 * measured and drawn sizes to agree. Sizes arrive in points, are multiplied by TextScale on
 * request, and become whole-pixel fonts in MakeFont.
 */
#include "graphics/TextEngine.h"

#include "graphics/ArrowHeads.h"
#include "graphics/DrawingValues.h"
#include "graphics/FontSubstitution.h"
#include "graphics/GraphicsState.h"
#include "graphics/PointConversion.h"
#include "graphics/QVPen.h"
#include "graphics/TextRendering.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace QVGraphics {

const QString kDialogFace = QStringLiteral("MS Shell Dlg 2");

namespace {

constexpr QChar kMacron(0x00AF);

QFont MakeFont(const QString& family, TextStyle style, float emPixels)
{
    QFont font(family);
    // A size that is not finite becomes one pixel and a negative one counts by its magnitude. The
    // cap of 8192 comes before the rounding, so the integer conversion cannot overflow. An em of
    // 10.6 gives 11 pixels, one of 0.3 gives 1.
    const double em = std::isfinite(emPixels) ? std::fabs(emPixels) : 1.0;
    font.setPixelSize(std::max(1, int(std::lround(std::min(em, 8192.0)))));
    font.setBold(style & Style::kBold);
    font.setItalic(style & Style::kItalic);
    font.setUnderline(style & Style::kUnderline);
    font.setStrikeOut(style & Style::kStrikeout);
    return font;
}

// The font of the point-unit paths (wrapped text): the face, else the
// generic sans-serif family.
QFont PointFont(const QPainter* painter, const QString& face, TextStyle style, float points)
{
    // The one-line path falls back to kDialogFace instead, and draws nothing when that is missing
    // too, so wrapped and one-line text in an absent face can differ in font.
    const QString family = IsFontFamilyInstalled(face) ? face : QStringLiteral("Sans Serif");
    return MakeFont(family, style, PointsToPixels(painter, CQVPoint(0, points)).fy);
}

void LineMetrics(const QFont& font, float& ascent, float& lineHeight)
{
    const QFontMetricsF fm(font);
    ascent = float(fm.ascent());
    lineHeight = float(fm.ascent() + fm.descent());
}

float Advance(const QFont& font, const QString& text)
{
    return text.isEmpty() ? 0.0f : float(QFontMetricsF(font).horizontalAdvance(text));
}

// Distance from the top of a line down to its anchor y; subtracting it from y gives the top.
// Vertical centring wins if both flags are set.
float LineOffset(TextStyle style, float lineHeight)
{
    if (style & Style::kCenterV) return lineHeight / 2;
    if (style & Style::kAlignBottom) return lineHeight;
    return 0.0f;
}

Qt::TextElideMode ElideMode(int trimming) { return trimming == 5 ? Qt::ElideMiddle : Qt::ElideRight; }

// The lines of a text wrapped in a width; when they overflow the height and
// trimming is asked for, the last line that fits ends in an ellipsis.
QStringList WrapLines(const QFont& font, const QString& text, double width, double height, const TextFormat& format)
{
    QStringList lines;
    const QFontMetricsF fm(font);
    const QStringList paragraphs = text.split(u'\n');
    const double lineHeight = fm.height();
    for (const QString& paragraph : paragraphs) {
        if (format.noWrap) {
            lines << paragraph;
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(format.trimming == 3 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1.0, width));
            // Drops the space at which the line was broken, which would otherwise count in its
            // width and shift a centred or right-aligned line.
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (paragraph.isEmpty()) lines << QString();
    }
    if (format.trimming != 0 && height > 0) {
        // Whole lines that fit, but at least one; the small addend keeps an exact fit such as 48 /
        // 16 from being floored to 2 by rounding.
        const int fit = std::max(1, int(std::floor(height / lineHeight + 1e-6)));
        if (lines.size() > fit) {
            QString last = lines.mid(fit - 1).join(u' ');
            lines = lines.mid(0, fit - 1);
            lines << fm.elidedText(last, ElideMode(format.trimming), width);
        } else {
            for (QString& l : lines) {
                if (fm.horizontalAdvance(l) > width) l = fm.elidedText(l, ElideMode(format.trimming), width);
            }
        }
    }
    return lines;
}

QSizeF LinesSize(const QFont& font, const QStringList& lines)
{
    const QFontMetricsF fm(font);
    double w = 0;
    for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
    return QSizeF(w, fm.height() * lines.size());
}

} // namespace

TextFormat SetupStringFormat(QPainter* painter, TextStyle style, float size)
{
    int hint = 0, quality = 0;
    GetTextRenderingHint(painter, style, size, hint, quality);
    if (painter && painter->isActive() && hint != kHintSystemDefault)
        painter->setRenderHint(QPainter::TextAntialiasing, true);
    TextFormat f;
    // Right wins over centre horizontally, but centre wins over bottom vertically, the same order
    // in which DrawFormattedText places a line.
    f.alignment = (style & Style::kAlignRight) ? 2 : (style & Style::kCenterH) ? 1 : 0;
    f.lineAlignment = (style & Style::kCenterV) ? 1 : (style & Style::kAlignBottom) ? 2 : 0;
    f.trimming = (style & Style::kTrimChar) ? 3 : (style & Style::kTrimWord) ? 4 : (style & Style::kTrimPath) ? 5 : 0;
    f.noWrap = (style & Style::kSingleLine) != 0;
    return f;
}

bool GetFontMetrics(const QPainter* painter, const QString& face, TextStyle style, float size, FontMetrics& out)
{
    out = FontMetrics();
    if (!IsFontFamilyInstalled(face)) return false;
    out.emPixels = PointsToPixels(painter, CQVPoint(0, size)).fy;
    out.font = MakeFont(face, style, out.emPixels);
    LineMetrics(out.font, out.ascent, out.lineHeight);
    return true;
}

void DrawFormattedText(QPainter* painter, const QString& text, int length, const QString& face, float size,
                       TextStyle style, CColor colour, float x, float y, bool scaleByTextScale, bool measureOnly,
                       QSizeF* outSize)
{
    // Set before the checks, so an early return leaves a zero size rather than an old value.
    if (outSize) *outSize = QSizeF(0, 0);
    if (!painter || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(size)) return;
    const CGraphicsState state(painter);
    style = (style & ~Style::kTrimMask) | Style::kSingleLine;
    QString working = length < 0 ? text : text.left(length);
    if (size == 0.0f) {
        const float clipHeight = painter->hasClipping() ? float(painter->clipBoundingRect().height()) : 0.0f;
        size = PixelsToPoints(painter, CQVPoint(0, clipHeight)).fy;
        if (!(size > 0)) size = 6.0f;
    }
    if (scaleByTextScale) size *= TextScale;
    // Pairs go first; replacing single carriage returns first would turn each pair into two line
    // breaks.
    working.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    working.replace(u'\r', u'\n');
    // display holds the glyphs to draw, while working keeps the marks for the bar and arrow
    // passes. A markup flag with no mark in the text is cleared, which skips its pass. Each arrow
    // sign becomes one space, keeping character positions and leaving room for the head.
    QString display = working;
    if (style & Style::kOverbar) {
        if (display.contains(kMacron)) display.remove(kMacron);
        else style &= ~Style::kOverbar;
    }
    if (style & Style::kArrows) {
        if (display.contains(u'<') || display.contains(u'>')) {
            display.replace(u'<', u' ');
            display.replace(u'>', u' ');
        } else {
            style &= ~Style::kArrows;
        }
    }
    // Called for its effect on the painter's anti-aliasing; the returned format is not needed for
    // one line.
    SetupStringFormat(painter, style, size);
    FontMetrics m;
    QString family = face;
    if (!GetFontMetrics(painter, face, style, size, m)) {
        family = kDialogFace;
        if (!GetFontMetrics(painter, kDialogFace, style, size, m)) return;
    }
    float em = m.emPixels, lineHeight = m.lineHeight, ascent = m.ascent;
    QFont font = m.font;
    if (style & (Style::kSubscript | Style::kSuperscript)) {
        const float baseline = y + ascent - LineOffset(style, lineHeight);
        const float minimum = PointsToPixels(painter, CQVPoint(0, 4.0f * TextScale)).fy;
        const float reduced = em / 3 > minimum ? em / 3 : minimum;
        const QFont small = MakeFont(family, style, reduced);
        float a2 = 0, l2 = 0;
        LineMetrics(small, a2, l2);
        // y becomes the top of the small line. A subscript baseline lies a fifth of the small line
        // height below the normal baseline; a superscript's top lies as far above the normal top.
        // With baseline 100, ascent 24, small height 10 and small ascent 8, the tops are 94 and
        // 74.
        if (style & Style::kSubscript) y = baseline + l2 / 5 - a2;
        else y = baseline - ascent - l2 / 5;
        // Makes up in advance for the LineOffset subtracted below, which uses the small line
        // height.
        if (style & Style::kCenterV) y += l2 / 2;
        else if (style & Style::kAlignBottom) y += l2;
        em = reduced;
        lineHeight = l2;
        ascent = a2;
        font = small;
    }
    const float width = Advance(font, display);
    const float height = lineHeight;
    const float x0 = (style & Style::kAlignRight) ? x - width : (style & Style::kCenterH) ? x - width / 2 : x;
    const float top = y - LineOffset(style, lineHeight);
    const float baseline = top + ascent;
    if (measureOnly) {
        if (outSize) *outSize = QSizeF(width, height);
        return;
    }
    const QColor textColour = ToQColor(colour);
    QPen haloPen(ToQColor(LabelHaloColor), 3.0 * DrawScale(), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    const bool halo = (style & Style::kHalo) != 0;
    if (halo) {
        QPainterPath outline;
        outline.addText(QPointF(x0, baseline), font, display);
        // The pen is centred on the glyph outline, so half its width shows outside; the glyphs
        // drawn last cover the inner half.
        painter->strokePath(outline, haloPen);
    }
    if (style & Style::kOverbar) {
        QString barText = working;
        if (style & Style::kArrows) {
            barText.replace(u'<', u' ');
            barText.replace(u'>', u' ');
        }
        // A sixteenth of the em, at least 1: an em of 32 gives a bar 2 thick, centred at top + 1
        // so that its upper edge meets the top of the line.
        const float t = std::max(std::fabs(em) * 0.0625f, 1.0f);
        const QPen barPen(textColour, t, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        QPen barHalo = haloPen;
        barHalo.setWidthF((scaleByTextScale ? 3.0 * DrawScale() : 3.0) + t);
        const float yb = top + t / 2;
        bool open = false;
        float start = x0, end = x0;
        QString drawn;
        // Marks toggle a bar and take no width, so positions are measured on the characters passed
        // so far. For a, mark, b, mark: the first mark sets start behind a, b moves end past
        // itself, and the second mark draws the bar over b. An empty pair or a mark left open
        // draws no bar.
        for (QChar c : barText) {
            const float cursor = x0 + Advance(font, drawn);
            if (c == kMacron) {
                if (open && end > start) {
                    const QLineF bar(start, yb, end, yb);
                    if (halo) {
                        painter->setPen(barHalo);
                        painter->drawLine(bar);
                    }
                    painter->setPen(barPen);
                    painter->drawLine(bar);
                } else {
                    start = end = cursor;
                }
                open = !open;
            } else {
                drawn += c;
                if (open) end = x0 + Advance(font, drawn);
            }
        }
    }
    if (style & Style::kArrows) {
        const bool smoothing = painter->testRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::Antialiasing, SmoothingForOutput());
        QString arrowText = working;
        // The marks have to go here as they went from display, because indices found in this text
        // are used to measure display.
        if (style & Style::kOverbar) arrowText.remove(kMacron);
        const int n = int(arrowText.size());
        for (int i = 0; i < n;) {
            const QChar c = arrowText[i];
            if (c != u'<' && c != u'>') {
                ++i;
                continue;
            }
            int j = i;
            while (j < n && arrowText[j] == c) ++j;
            // A run of equal signs gets one head over all its spaces: in a>>b, i is 1 and j is 3.
            // A change of sign starts a new run, so <> gives two heads.
            const float before = Advance(font, display.left(i));
            const float upTo = Advance(font, display.left(j));
            const float w = upTo - before, h = lineHeight;
            const CQVPoint centre(float(RoundToInt(x0 + before + w / 2)), float(RoundToInt(top + h / 2)));
            const float angle = c == u'<' ? 180.0f : 0.0f;
            if (halo)
                FillArrowHead(painter, centre, (w + 6) / 3, (h + 6) / 3, (w + 6) * 2 / 3, 3.0f, angle, LabelHaloColor);
            FillArrowHead(painter, centre, w / 3, h / 3, w * 2 / 3, 1.0f, angle, colour);
            i = j;
        }
        painter->setRenderHint(QPainter::Antialiasing, smoothing);
    }
    painter->setFont(font);
    painter->setPen(textColour);
    painter->drawText(QPointF(x0, baseline), display);
    if (outSize) *outSize = QSizeF(width, height);
}

void DrawTextSingleLine(QPainter* painter, const QString& text, const QString& face, float size, TextStyle style,
                        CColor colour, float x, float y, bool scaleByTextScale)
{
    if (style & Style::kSuppressed) return;
    DrawFormattedText(painter, text, int(text.size()), face, size, (style & ~Style::kTrimMask) | Style::kSingleLine,
                      colour, x, y, scaleByTextScale, false, nullptr);
}

void MeasureFormattedText(QPainter* painter, const QString& text, const QString& face, TextStyle style, QSizeF& outSize,
                          bool scaleByTextScale, const CQVRect* layout, float size)
{
    const bool oneLine = !(style & Style::kTrimMask) && (style & Style::kSingleLine);
    if (oneLine || !layout || !(layout->fwidth > FLT_EPSILON) || !(layout->fheight > FLT_EPSILON)) {
        DrawFormattedText(painter, text, -1, face, size, (style & ~Style::kTrimMask) | Style::kSingleLine,
                          CColor(0xFF000000u), 0, 0, scaleByTextScale, true, &outSize);
        return;
    }
    // DrawFormattedText applies TextScale itself, so it is applied by hand on this path alone.
    const float points = scaleByTextScale ? size * TextScale : size;
    const QFont font = PointFont(painter, face, style, points);
    const TextFormat format = SetupStringFormat(painter, style, points);
    // The slack of 0.01 keeps a text exactly as wide as the box from wrapping through rounding.
    const QStringList lines = WrapLines(font, text, layout->fwidth + 0.01, layout->fheight + 0.01, format);
    outSize = LinesSize(font, lines);
}

void DrawTextInRect(QPainter* painter, const QString& text, const QString& face, TextStyle style, CColor colour,
                    const CQVRect& rect, bool scaleByTextScale, float size)
{
    if (!painter) return;
    // The first measurement asks for one line; if that is too wide or the text has line breaks,
    // the flag is dropped and the text is measured again, wrapped. With a trimming flag the first
    // measurement already elides to the rectangle, which is how a long banner stays on one line.
    style |= Style::kSingleLine;
    QSizeF measured;
    MeasureFormattedText(painter, text, face, style, measured, scaleByTextScale, &rect, size);
    // A text of several lines is laid out line by line, as is one too wide.
    if (rect.HasArea() && (measured.width() > rect.width || text.contains(u'\n'))) {
        style &= ~Style::kSingleLine;
        MeasureFormattedText(painter, text, face, style, measured, scaleByTextScale, &rect, size);
    }
    CQVRect box;
    // The wrapped path breaks the text again inside this box and clips to it, so the margin keeps
    // rounding from breaking or cutting the widest line.
    const float grow = 0.5f * DrawScale();
    box.SetF(-grow, -grow, float(measured.width()) + 2 * grow, float(measured.height()) + 2 * grow);
    box.tag = CQVRect::kFloats;
    box.Synchronize();
    box.CenterIn(rect);
    // The anchor matches what DrawFormattedText expects of x and y: the middle for a centred
    // style, the far edge for right or bottom, otherwise the near edge. The box moves along for
    // the wrapped path.
    float ax = 0, ay = 0;
    if (style & Style::kCenterH) {
        ax = box.fx + box.fwidth / 2;
    } else if (style & Style::kAlignRight) {
        box.SetX(float(rect.right) - box.fwidth);
        ax = float(rect.right);
    } else {
        box.SetX(float(rect.left));
        ax = float(rect.left);
    }
    if (style & Style::kCenterV) {
        ay = box.fy + box.fheight / 2;
    } else if (style & Style::kAlignBottom) {
        box.SetY(float(rect.bottom) - box.fheight);
        ay = float(rect.bottom);
    } else {
        box.SetY(float(rect.top));
        ay = float(rect.top);
    }
    if (!(style & Style::kTrimMask) && (style & Style::kSingleLine)) {
        DrawFormattedText(painter, text, -1, face, size, style, colour, ax, ay, scaleByTextScale, false, nullptr);
        return;
    }
    const CGraphicsState state(painter);
    const float points = scaleByTextScale ? size * TextScale : size;
    const QFont font = PointFont(painter, face, style, points);
    // The bits removed cover the whole mask tested by GetTextRenderingHint, since lines on this
    // path are drawn without markup.
    const TextFormat format = SetupStringFormat(painter, style & ~(0x3Fu | 0x6000u | 0x30000000u), points);
    const QRectF area(box.fx, box.fy, box.fwidth, box.fheight);
    const QStringList lines = WrapLines(font, text, area.width(), area.height(), format);
    const QFontMetricsF fm(font);
    // The lines are placed as one block: three lines of 16 centred on y = 100 start at 76.
    const double blockHeight = fm.height() * lines.size();
    double lineTop = area.top();
    if (format.lineAlignment == 1) lineTop = area.center().y() - blockHeight / 2;
    else if (format.lineAlignment == 2) lineTop = area.bottom() - blockHeight;
    painter->setFont(font);
    painter->setPen(ToQColor(colour));
    painter->setClipRect(area, Qt::IntersectClip);
    for (const QString& line : lines) {
        // Each line is aligned by its own width. drawText takes a baseline, hence the ascent added
        // to the line's top.
        const double w = fm.horizontalAdvance(line);
        const double left = format.alignment == 2   ? area.right() - w
                            : format.alignment == 1 ? area.center().x() - w / 2
                                                    : area.left();
        painter->drawText(QPointF(left, lineTop + fm.ascent()), line);
        lineTop += fm.height();
    }
}

} // namespace QVGraphics
