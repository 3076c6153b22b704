// CColor::FromThemeSysColor: the desktop's colours by their Win32 system-colour
// index, taken from the application palette.
#include "graphics-types/Color.h"

#include <QGuiApplication>
#include <QPalette>

#include <iterator>

namespace QVGraphics {

CColor CColor::FromThemeSysColor(int index)
{
    struct Row {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
    };
    static const Row kRows[] = {
        {QPalette::Active, QPalette::Button},            // 0 scroll bar
        {QPalette::Active, QPalette::Dark},              // 1 desktop
        {QPalette::Active, QPalette::Highlight},         // 2 active caption
        {QPalette::Inactive, QPalette::Highlight},       // 3 inactive caption
        {QPalette::Active, QPalette::Window},            // 4 menu
        {QPalette::Active, QPalette::Base},              // 5 window
        {QPalette::Active, QPalette::Shadow},            // 6 window frame
        {QPalette::Active, QPalette::WindowText},        // 7 menu text
        {QPalette::Active, QPalette::Text},              // 8 window text
        {QPalette::Active, QPalette::HighlightedText},   // 9 caption text
        {QPalette::Active, QPalette::Window},            // 10 active border
        {QPalette::Inactive, QPalette::Window},          // 11 inactive border
        {QPalette::Active, QPalette::Dark},              // 12 application workspace
        {QPalette::Active, QPalette::Highlight},         // 13 highlight
        {QPalette::Active, QPalette::HighlightedText},   // 14 highlighted text
        {QPalette::Active, QPalette::Button},            // 15 button face
        {QPalette::Active, QPalette::Dark},              // 16 button shadow
        {QPalette::Disabled, QPalette::Text},            // 17 grey text
        {QPalette::Active, QPalette::ButtonText},        // 18 button text
        {QPalette::Inactive, QPalette::HighlightedText}, // 19 inactive caption text
        {QPalette::Active, QPalette::Light},             // 20 button highlight
        {QPalette::Active, QPalette::Shadow},            // 21 3-D dark shadow
        {QPalette::Active, QPalette::Midlight},          // 22 3-D light
        {QPalette::Active, QPalette::ToolTipText},       // 23 tooltip text
        {QPalette::Active, QPalette::ToolTipBase},       // 24 tooltip background
        {QPalette::Active, QPalette::NoRole},            // 25 (unused)
        {QPalette::Active, QPalette::Link},              // 26 hot-tracked item
        {QPalette::Active, QPalette::Highlight},         // 27 active caption gradient
        {QPalette::Inactive, QPalette::Highlight},       // 28 inactive caption gradient
        {QPalette::Active, QPalette::Highlight},         // 29 menu highlight
        {QPalette::Active, QPalette::Window},            // 30 menu bar
    };
    // An index without a colour gives black, as the system does.
    if (index < 0 || index >= static_cast<int>(std::size(kRows)) || kRows[index].role == QPalette::NoRole)
        return CColor();
    const QPalette palette = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::palette()
                                                                                          : QPalette();
    const QColor c = palette.color(kRows[index].group, kRows[index].role);
    return CColor(0xFF000000u | (static_cast<std::uint32_t>(c.rgb()) & 0x00FFFFFFu));
}

} // namespace QVGraphics
