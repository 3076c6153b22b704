/*
 * Turns a tooltip event into a wrapped tip beside the control under the mouse. HandleToolTipEvent
 * finds the control, GetToolTipText fills the request with its text and width limit, and
 * WrapToWidth breaks the lines before the tip is shown. Tips are off until EnableToolTips is
 * called.
 */
#include "toolkit/ToolTipHelper.h"

#include "framework-core/StringTable.h"
#include "framework-core/Utils.h"
#include "toolkit/ControlId.h"

#include <QHelpEvent>
#include <QStringList>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <cmath>

QWidget* CToolTipHelper::Window() { return dynamic_cast<QWidget*>(this); }

void CToolTipHelper::TipWidthBounds(int& lower, int& upper)
{
    lower = static_cast<int>(std::floor(CUtils::PointsToPixels(144.0f)));
    upper = static_cast<int>(std::ceil(CUtils::PointsToPixels(288.0f)));
}

int CToolTipHelper::MaxTipWidth(int clientWidth, int lowerBound, int upperBound)
{
    const int third = clientWidth / 3;
    // With bounds of 192 and 384, a window 900 wide gives 300, one 300 wide gives 192 and one 1500
    // wide gives 384.
    return third >= lowerBound ? std::min(upperBound, third) : lowerBound;
}

bool CToolTipHelper::GetToolTipString(unsigned controlId, QString& text)
{
    text.clear();
    // This is -1 as unsigned, the id a request starts with. Adding the offset would wrap round to
    // string 8499.
    if (controlId == 0xFFFFFFFFu) return false;
    const std::u16string s = LoadResString(controlId + kStringOffset);
    text = QString::fromStdU16String(s);
    return !text.isEmpty();
}

bool CToolTipHelper::GetToolTipText(Request& request)
{
    int lower = 0, upper = 0;
    TipWidthBounds(lower, upper);
    QWidget* window = Window();
    const int width = window ? window->width() : 0;
    const int maxWidth = MaxTipWidth(width, lower, upper);

    const int id = QVControlId(request.tool);
    QString text;
    if (!GetToolTipString(static_cast<unsigned>(id), text)) return false;
    request.maxWidth = maxWidth;
    request.controlId = id;
    buffer_ = text.left(kMaxTextLength);
    request.text = buffer_;
    return true;
}

QString CToolTipHelper::WrapToWidth(const QString& text, int width)
{
    if (width <= 0 || text.isEmpty()) return text;
    QString source = text;
    // QTextLayout breaks lines at the separator character, not at a newline.
    source.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(source, QToolTip::font());
    QTextOption option;
    // A word longer than the width is broken inside, so no line exceeds it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        QString lineText = source.mid(line.textStart(), line.textLength());
        // The layout counts the separator as part of the line it ends. The final join supplies the
        // breaks instead.
        lineText.remove(QChar::LineSeparator);
        while (lineText.endsWith(u' ')) lineText.chop(1);
        lines << lineText;
    }
    layout.endLayout();
    return lines.join(u'\n');
}

bool CToolTipHelper::HandleToolTipEvent(QEvent* event)
{
    if (!event || event->type() != QEvent::ToolTip) return false;
    QWidget* window = Window();
    if (!enabled_ || !window) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    // The control under the mouse: the nearest widget with an id.
    QWidget* tool = window->childAt(help->pos());
    while (tool && tool != window && QVControlId(tool) == kNoControlId) tool = tool->parentWidget();
    // Over the window itself, or a control without an id, an old tip is removed. The event still
    // counts as handled, so the base class does not act on it.
    if (!tool || tool == window) {
        QToolTip::hideText();
        return true;
    }
    Request request;
    request.tool = tool;
    if (!GetToolTipText(request)) {
        QToolTip::hideText();
        return true;
    }
    QString shown = WrapToWidth(request.text, request.maxWidth);
    // Text that looks like markup is escaped so that it appears literally. This follows the
    // wrapping, which would otherwise measure the tags too.
    if (Qt::mightBeRichText(shown)) shown = Qt::convertFromPlainText(shown, Qt::WhiteSpaceNormal);
    QToolTip::showText(help->globalPos(), shown, tool);
    return true;
}
