// Menu 137, the grid's context menu. The keys its items name run them on the
// selected grid (the imaging pane looks them up in this table).
#include "tools/GridMenu.h"

#include "toolkit/MenuResources.h"
#include "tools/Grid.h"
#include "resources/menus/CommandIds.h"

namespace {

constexpr QVMenuRow kGridItems[] = {
    {Cmd::kToolChangeColour, "Change Colour..."},
    {},
    {Cmd::kToolAddDivision, "Add X Division\tCtrl+Shift+Right Arrow"},
    {Cmd::kToolRemoveDivision, "Remove X Division\tCtrl+Shift+Left Arrow"},
    {Cmd::kGridAddDivisionY, "Add Y Division\tCtrl+Shift+Up Arrow"},
    {Cmd::kGridRemoveDivisionY, "Remove Y Division\tCtrl+Shift+Down Arrow"},
    {},
    {Cmd::kToolHorizontal, "Horizontal\tF7"},
    {Cmd::kToolPerpendicular, "Perpendicular\tShift+F7"},
    {Cmd::kGridOptimize, "Optimize Grid"},
    {},
    {Cmd::kCalculateOrientation, "Calculate Orientation"},
    {Cmd::kBestFit, "Best Fit"},
    {Cmd::kNextBestFit, "Next Best Fit\tCtrl+Shift+N"},
    {Cmd::kPreviousBestFit, "Previous Best Fit\tCtrl+Alt+Shift+N"},
    {},
    {Cmd::kGridShowInfo, "Show Info\tCtrl+I"},
    {Cmd::kGridShowExtendedInfo, "Show Extended Info\tCtrl+Shift+I"},
    {},
    {Cmd::kToolIncreaseOpacity, "Increase Opacity\tF8"},
    {Cmd::kToolDecreaseOpacity, "Decrease Opacity\tShift+F8"},
    {},
    {Cmd::kToolReset, "Reset"},
    {Cmd::kToolHide, "Hide"},
    {},
    {Cmd::kHelpTools, "Help"},
};

} // namespace

void RegisterToolMenus() { QVRegisterMenuTable(CGrid::kMenuId, "Grid Menu", kGridItems); }
