// The grid's context menu. The keys its items name run them on the
// selected grid (the imaging pane looks them up in this table).
#include "tools/GridMenu.h"

#include "toolkit/MenuResources.h"
#include "tools/Grid.h"
#include "resources/menus/CommandIds.h"

namespace {

// The first number is a row's depth: 0 for the title, 1 for what lies under it. The title and the
// rows that divide the groups carry command 0. The text after the tab is more than a caption:
// since the key is looked up here, changing it changes how the command is reached. The X division
// items share their command ids with the ruler's menu, while the Y items have ids of their own.
constexpr QVMenuRow kGridItems[] = {
    {0, 0, u8"Grid Menu"},
    {1, Cmd::kToolChangeColour, u8"Change Colour..."},
    {1, 0, u8""},
    {1, Cmd::kToolAddDivision, u8"Add X Division\tCtrl+Shift+Right Arrow"},
    {1, Cmd::kToolRemoveDivision, u8"Remove X Division\tCtrl+Shift+Left Arrow"},
    {1, Cmd::kGridAddDivisionY, u8"Add Y Division\tCtrl+Shift+Up Arrow"},
    {1, Cmd::kGridRemoveDivisionY, u8"Remove Y Division\tCtrl+Shift+Down Arrow"},
    {1, 0, u8""},
    {1, Cmd::kToolHorizontal, u8"Horizontal\tF7"},
    {1, Cmd::kToolPerpendicular, u8"Perpendicular\tShift+F7"},
    {1, Cmd::kGridOptimize, u8"Optimize Grid"},
    {1, 0, u8""},
    {1, Cmd::kCalculateOrientation, u8"Calculate Orientation"},
    {1, Cmd::kBestFit, u8"Best Fit"},
    {1, Cmd::kNextBestFit, u8"Next Best Fit\tCtrl+Shift+N"},
    {1, Cmd::kPreviousBestFit, u8"Previous Best Fit\tCtrl+Alt+Shift+N"},
    {1, 0, u8""},
    {1, Cmd::kGridShowInfo, u8"Show Info\tCtrl+I"},
    {1, Cmd::kGridShowExtendedInfo, u8"Show Extended Info\tCtrl+Shift+I"},
    {1, 0, u8""},
    {1, Cmd::kToolIncreaseOpacity, u8"Increase Opacity\tF8"},
    {1, Cmd::kToolDecreaseOpacity, u8"Decrease Opacity\tShift+F8"},
    {1, 0, u8""},
    {1, Cmd::kToolReset, u8"Reset"},
    {1, Cmd::kToolHide, u8"Hide"},
    {1, 0, u8""},
    {1, Cmd::kHelpTools, u8"Help"},
};

} // namespace

// The table has static storage, so it outlives this call however the registry keeps it.
void RegisterToolMenus() { QVRegisterMenuTable(CGrid::kMenuId, kGridItems); }
