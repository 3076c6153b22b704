// The protractor's and the ruler's context menus. The keys their items name
// run them on the selected tool (the imaging pane looks them up in these tables).
#include "tools/MeasuringToolMenus.h"

#include "toolkit/MenuResources.h"
#include "tools/Protractor.h"
#include "tools/Ruler.h"
#include "resources/menus/CommandIds.h"

namespace {

// The depth 2 rows form the choices under "Angle". Each preset's offset is its index into
// CProtractor::kPresets, so the two must stay in the same order: offset 2 is labelled 45 degrees
// and kPresets[2] is 45. The trailing true stands on the presets alone, the rows whose check mark
// CProtractor::OnUpdateCmdUI sets.
constexpr QVMenuRow kProtractorItems[] = {
    {0, 0, u8"Protractor Menu"},
    {1, Cmd::kToolChangeColour, u8"Change Colour..."},
    {1, 0, u8""},
    {1, Cmd::kToolCopyMeasurement, u8"Copy Angle\tCtrl+C"},
    {1, 0, u8"Angle"},
    {2, Cmd::kProtractorPresetFirst + 0, u8"0\u00B0", true},
    {2, Cmd::kProtractorPresetFirst + 1, u8"30\u00B0", true},
    {2, Cmd::kProtractorPresetFirst + 2, u8"45\u00B0", true},
    {2, Cmd::kProtractorPresetFirst + 3, u8"60\u00B0", true},
    {2, Cmd::kProtractorPresetFirst + 4, u8"90\u00B0", true},
    {2, Cmd::kProtractorPresetFirst + 5, u8"120\u00B0", true},
    {2, Cmd::kProtractorPresetFirst + 6, u8"135\u00B0", true},
    {2, Cmd::kProtractorPresetFirst + 7, u8"180\u00B0", true},
    {1, 0, u8""},
    {1, Cmd::kToolHorizontal, u8"Horizontal\tF7"},
    {1, Cmd::kToolPerpendicular, u8"Perpendicular\tShift+F7"},
    {1, 0, u8""},
    {1, Cmd::kToolIncreaseOpacity, u8"Increase Opacity\tF8"},
    {1, Cmd::kToolDecreaseOpacity, u8"Decrease Opacity\tShift+F8"},
    {1, 0, u8""},
    {1, Cmd::kToolReset, u8"Reset"},
    {1, Cmd::kToolHide, u8"Hide"},
    {1, 0, u8""},
    {1, Cmd::kHelpProtractor, u8"Help"},
};

// The rows marked true are the five units and the two display choices, whose check marks
// CRuler::OnUpdateCmdUI sets. "Vertical" has the same command id as "Perpendicular" in the other
// menus; CRuler::OnCommand turns it into MakeVertical. "Copy Length" copies the length of one
// division instead when that display is chosen.
constexpr QVMenuRow kRulerItems[] = {
    {0, 0, u8"Ruler Menu"},
    {1, Cmd::kToolCopyMeasurement, u8"Copy Length\tCtrl+C"},
    {1, 0, u8""},
    {1, Cmd::kRulerPixels, u8"Pixels", true},
    {1, Cmd::kRulerInches, u8"Inches", true},
    {1, Cmd::kRulerCentimetres, u8"cm", true},
    {1, Cmd::kRulerMillimetres, u8"mm", true},
    {1, Cmd::kRulerReciprocalAngstroms, u8"1/\u00C5", true},
    {1, 0, u8""},
    {1, Cmd::kRulerTotalLength, u8"Show Total Length", true},
    {1, Cmd::kRulerDivisionLength, u8"Show Division Length", true},
    {1, 0, u8""},
    {1, Cmd::kToolAddDivision, u8"Add Division\tCtrl+Shift+Right Arrow"},
    {1, Cmd::kToolRemoveDivision, u8"Remove Division\tCtrl+Shift+Left Arrow"},
    {1, 0, u8""},
    {1, Cmd::kToolHorizontal, u8"Horizontal\tF7"},
    {1, Cmd::kToolPerpendicular, u8"Vertical\tShift+F7"},
    {1, Cmd::kRulerRotateLeft, u8"Rotate Left"},
    {1, 0, u8""},
    {1, Cmd::kToolIncreaseOpacity, u8"Increase Opacity\tF8"},
    {1, Cmd::kToolDecreaseOpacity, u8"Decrease Opacity\tShift+F8"},
    {1, 0, u8""},
    {1, Cmd::kToolChangeColour, u8"Change Colour..."},
    {1, Cmd::kToolReset, u8"Reset"},
    {1, Cmd::kToolHide, u8"Hide"},
    {1, 0, u8""},
    {1, Cmd::kHelpRuler, u8"Help"},
};

} // namespace

// Each menu goes in under the id its tool class declares. Both tables have static storage, so they
// last as long as the program.
void RegisterMeasuringToolMenus()
{
    QVRegisterMenuTable(CProtractor::kMenuId, kProtractorItems);
    QVRegisterMenuTable(CRuler::kMenuId, kRulerItems);
}
