// Menus 139 and 140. The shortcut texts are only shown: the keys belong to
// the frame.
#include "tools/MeasuringToolMenus.h"

#include <QMenu>

#include "platform/MenuCommand.h"
#include "toolkit/MenuResources.h"
#include "tools/Protractor.h"
#include "tools/Ruler.h"
#include "resources/menus/CommandIds.h"

namespace {

struct Item {
    unsigned id; // 0: a separator; kSubmenu: a submenu of the following items up to kEnd
    const char* text;
};
constexpr unsigned kSubmenu = ~0u, kEnd = ~0u - 1;

constexpr Item kProtractorItems[] = {
    {Cmd::kToolChangeColour, "Change Colour..."},
    {0, nullptr},
    {Cmd::kToolCopyMeasurement, "Copy Angle\tCtrl+C"},
    {kSubmenu, "Angle"},
    {Cmd::kProtractorPresetFirst + 0, "0\u00B0"},
    {Cmd::kProtractorPresetFirst + 1, "30\u00B0"},
    {Cmd::kProtractorPresetFirst + 2, "45\u00B0"},
    {Cmd::kProtractorPresetFirst + 3, "60\u00B0"},
    {Cmd::kProtractorPresetFirst + 4, "90\u00B0"},
    {Cmd::kProtractorPresetFirst + 5, "120\u00B0"},
    {Cmd::kProtractorPresetFirst + 6, "135\u00B0"},
    {Cmd::kProtractorPresetFirst + 7, "180\u00B0"},
    {kEnd, nullptr},
    {0, nullptr},
    {Cmd::kToolHorizontal, "Horizontal\tF7"},
    {Cmd::kToolPerpendicular, "Perpendicular\tShift+F7"},
    {0, nullptr},
    {Cmd::kToolIncreaseOpacity, "Increase Opacity\tF8"},
    {Cmd::kToolDecreaseOpacity, "Decrease Opacity\tShift+F8"},
    {0, nullptr},
    {Cmd::kToolReset, "Reset"},
    {Cmd::kToolHide, "Hide"},
    {0, nullptr},
    {Cmd::kHelpProtractor, "Help"},
};

constexpr Item kRulerItems[] = {
    {Cmd::kToolCopyMeasurement, "Copy Length\tCtrl+C"},
    {0, nullptr},
    {Cmd::kRulerPixels, "Pixels"},
    {Cmd::kRulerInches, "Inches"},
    {Cmd::kRulerCentimetres, "cm"},
    {Cmd::kRulerMillimetres, "mm"},
    {Cmd::kRulerReciprocalAngstroms, "1/\u00C5"},
    {0, nullptr},
    {Cmd::kRulerTotalLength, "Show Total Length"},
    {Cmd::kRulerDivisionLength, "Show Division Length"},
    {0, nullptr},
    {Cmd::kToolAddDivision, "Add Division\tCtrl+Shift+Right Arrow"},
    {Cmd::kToolRemoveDivision, "Remove Division\tCtrl+Shift+Left Arrow"},
    {0, nullptr},
    {Cmd::kToolHorizontal, "Horizontal\tF7"},
    {Cmd::kToolPerpendicular, "Vertical\tShift+F7"},
    {Cmd::kRulerRotateLeft, "Rotate Left"},
    {0, nullptr},
    {Cmd::kToolIncreaseOpacity, "Increase Opacity\tF8"},
    {Cmd::kToolDecreaseOpacity, "Decrease Opacity\tShift+F8"},
    {0, nullptr},
    {Cmd::kToolChangeColour, "Change Colour..."},
    {Cmd::kToolReset, "Reset"},
    {Cmd::kToolHide, "Hide"},
    {0, nullptr},
    {Cmd::kHelpRuler, "Help"},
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
            const bool choice = (item.id >= Cmd::kProtractorPresetFirst && item.id <= Cmd::kProtractorPresetLast) ||
                                (item.id >= Cmd::kRulerDivisionLength && item.id <= Cmd::kRulerPixels);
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
