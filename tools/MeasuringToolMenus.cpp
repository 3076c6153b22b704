// Menus 139 and 140. The shortcut texts are only shown: the keys belong to
// the frame.
#include "tools/MeasuringToolMenus.h"

#include <QMenu>

#include "platform/MenuCommand.h"
#include "toolkit/MenuResources.h"
#include "tools/Protractor.h"
#include "tools/Ruler.h"

namespace {

struct Item {
    unsigned id; // 0: a separator; kSubmenu: a submenu of the following items up to kEnd
    const char* text;
};
constexpr unsigned kSubmenu = ~0u, kEnd = ~0u - 1;

constexpr Item kProtractorItems[] = {
    {CTool::kCmdChangeColor, "Change Colour..."},
    {0, nullptr},
    {CProtractor::kCmdCopyAngle, "Copy Angle\tCtrl+C"},
    {kSubmenu, "Angle"},
    {CProtractor::kCmdPresetFirst + 0, "0\u00B0"},
    {CProtractor::kCmdPresetFirst + 1, "30\u00B0"},
    {CProtractor::kCmdPresetFirst + 2, "45\u00B0"},
    {CProtractor::kCmdPresetFirst + 3, "60\u00B0"},
    {CProtractor::kCmdPresetFirst + 4, "90\u00B0"},
    {CProtractor::kCmdPresetFirst + 5, "120\u00B0"},
    {CProtractor::kCmdPresetFirst + 6, "135\u00B0"},
    {CProtractor::kCmdPresetFirst + 7, "180\u00B0"},
    {kEnd, nullptr},
    {0, nullptr},
    {CProtractor::kCmdHorizontal, "Horizontal\tF7"},
    {CProtractor::kCmdPerpendicular, "Perpendicular\tShift+F7"},
    {0, nullptr},
    {CTool::kCmdIncreaseOpacity, "Increase Opacity\tF8"},
    {CTool::kCmdDecreaseOpacity, "Decrease Opacity\tShift+F8"},
    {0, nullptr},
    {CProtractor::kCmdReset, "Reset"},
    {CProtractor::kCmdHide, "Hide"},
    {0, nullptr},
    {CProtractor::kCmdHelp, "Help"},
};

constexpr Item kRulerItems[] = {
    {CRuler::kCmdCopyLength, "Copy Length\tCtrl+C"},
    {0, nullptr},
    {CRuler::kCmdPixels, "Pixels"},
    {CRuler::kCmdInches, "Inches"},
    {CRuler::kCmdCentimetres, "cm"},
    {CRuler::kCmdMillimetres, "mm"},
    {CRuler::kCmdReciprocalAngstroms, "1/\u00C5"},
    {0, nullptr},
    {CRuler::kCmdTotalLength, "Show Total Length"},
    {CRuler::kCmdDivisionLength, "Show Division Length"},
    {0, nullptr},
    {CRuler::kCmdAddDivision, "Add Division\tCtrl+Shift+Right Arrow"},
    {CRuler::kCmdRemoveDivision, "Remove Division\tCtrl+Shift+Left Arrow"},
    {0, nullptr},
    {CRuler::kCmdHorizontal, "Horizontal\tF7"},
    {CRuler::kCmdVertical, "Vertical\tShift+F7"},
    {CRuler::kCmdRotateLeft, "Rotate Left"},
    {0, nullptr},
    {CTool::kCmdIncreaseOpacity, "Increase Opacity\tF8"},
    {CTool::kCmdDecreaseOpacity, "Decrease Opacity\tShift+F8"},
    {0, nullptr},
    {CTool::kCmdChangeColor, "Change Colour..."},
    {CRuler::kCmdReset, "Reset"},
    {CRuler::kCmdHide, "Hide"},
    {0, nullptr},
    {CRuler::kCmdHelp, "Help"},
};

// A menu bar holding one popup named `title`, as the tools expect.
template <std::size_t N>
QMenu* Build(QWidget* parent, const char* title, const Item (&items)[N])
{
    auto* bar = new QMenu(parent);
    QMenu* popup = bar->addMenu(QString::fromUtf8(title));
    QMenu* target = popup;
    for (const Item& item : items) {
        if (item.id == 0) {
            target->addSeparator();
        } else if (item.id == kSubmenu) {
            target = popup->addMenu(QString::fromUtf8(item.text));
        } else if (item.id == kEnd) {
            target = popup;
        } else {
            QAction* action = target->addAction(QString::fromUtf8(item.text));
            const bool choice = (item.id >= CProtractor::kCmdPresetFirst && item.id <= CProtractor::kCmdPresetLast) ||
                                (item.id >= CRuler::kCmdDivisionLength && item.id <= CRuler::kCmdPixels);
            action->setCheckable(choice);
            QVSetCommandId(action, item.id);
        }
    }
    return bar;
}

} // namespace

void RegisterMeasuringToolMenus()
{
    QVRegisterMenuResource(CProtractor::kMenuId,
                           [](QWidget* parent) { return Build(parent, "Protractor Menu", kProtractorItems); });
    QVRegisterMenuResource(CRuler::kMenuId, [](QWidget* parent) { return Build(parent, "Ruler Menu", kRulerItems); });
}
