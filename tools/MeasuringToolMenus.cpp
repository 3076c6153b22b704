// Menus 139 and 140. The keys their items name run them on the selected
// tool (the imaging pane looks them up in these tables).
#include "tools/MeasuringToolMenus.h"

#include "toolkit/MenuResources.h"
#include "tools/Protractor.h"
#include "tools/Ruler.h"
#include "resources/menus/CommandIds.h"

namespace {

constexpr QVMenuRow kProtractorItems[] = {
    {Cmd::kToolChangeColour, "Change Colour..."},
    {},
    {Cmd::kToolCopyMeasurement, "Copy Angle\tCtrl+C"},
    {kQVMenuSubmenu, "Angle"},
    {Cmd::kProtractorPresetFirst + 0, "0\u00B0", true},
    {Cmd::kProtractorPresetFirst + 1, "30\u00B0", true},
    {Cmd::kProtractorPresetFirst + 2, "45\u00B0", true},
    {Cmd::kProtractorPresetFirst + 3, "60\u00B0", true},
    {Cmd::kProtractorPresetFirst + 4, "90\u00B0", true},
    {Cmd::kProtractorPresetFirst + 5, "120\u00B0", true},
    {Cmd::kProtractorPresetFirst + 6, "135\u00B0", true},
    {Cmd::kProtractorPresetFirst + 7, "180\u00B0", true},
    {kQVMenuSubmenuEnd},
    {},
    {Cmd::kToolHorizontal, "Horizontal\tF7"},
    {Cmd::kToolPerpendicular, "Perpendicular\tShift+F7"},
    {},
    {Cmd::kToolIncreaseOpacity, "Increase Opacity\tF8"},
    {Cmd::kToolDecreaseOpacity, "Decrease Opacity\tShift+F8"},
    {},
    {Cmd::kToolReset, "Reset"},
    {Cmd::kToolHide, "Hide"},
    {},
    {Cmd::kHelpProtractor, "Help"},
};

constexpr QVMenuRow kRulerItems[] = {
    {Cmd::kToolCopyMeasurement, "Copy Length\tCtrl+C"},
    {},
    {Cmd::kRulerPixels, "Pixels", true},
    {Cmd::kRulerInches, "Inches", true},
    {Cmd::kRulerCentimetres, "cm", true},
    {Cmd::kRulerMillimetres, "mm", true},
    {Cmd::kRulerReciprocalAngstroms, "1/\u00C5", true},
    {},
    {Cmd::kRulerTotalLength, "Show Total Length", true},
    {Cmd::kRulerDivisionLength, "Show Division Length", true},
    {},
    {Cmd::kToolAddDivision, "Add Division\tCtrl+Shift+Right Arrow"},
    {Cmd::kToolRemoveDivision, "Remove Division\tCtrl+Shift+Left Arrow"},
    {},
    {Cmd::kToolHorizontal, "Horizontal\tF7"},
    {Cmd::kToolPerpendicular, "Vertical\tShift+F7"},
    {Cmd::kRulerRotateLeft, "Rotate Left"},
    {},
    {Cmd::kToolIncreaseOpacity, "Increase Opacity\tF8"},
    {Cmd::kToolDecreaseOpacity, "Decrease Opacity\tShift+F8"},
    {},
    {Cmd::kToolChangeColour, "Change Colour..."},
    {Cmd::kToolReset, "Reset"},
    {Cmd::kToolHide, "Hide"},
    {},
    {Cmd::kHelpRuler, "Help"},
};

} // namespace

void RegisterMeasuringToolMenus()
{
    QVRegisterMenuTable(CProtractor::kMenuId, "Protractor Menu", kProtractorItems);
    QVRegisterMenuTable(CRuler::kMenuId, "Ruler Menu", kRulerItems);
}
