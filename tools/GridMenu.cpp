// Menu 137, the grid's context menu. The shortcut texts are only shown: the
// keys themselves belong to the frame.
#include <QMenu>

#include "platform/MenuCommand.h"
#include "toolkit/MenuResources.h"
#include "tools/Grid.h"
#include "tools/GridMenu.h"

namespace {

struct Item {
    unsigned id; // 0: a separator
    const char* text;
};

constexpr Item kGridItems[] = {
    {CTool::kCmdChangeColor, "Change Colour..."},
    {0, nullptr},
    {CGrid::kCmdAddDivisionX, "Add X Division\tCtrl+Shift+Right Arrow"},
    {CGrid::kCmdRemoveDivisionX, "Remove X Division\tCtrl+Shift+Left Arrow"},
    {CGrid::kCmdAddDivisionY, "Add Y Division\tCtrl+Shift+Up Arrow"},
    {CGrid::kCmdRemoveDivisionY, "Remove Y Division\tCtrl+Shift+Down Arrow"},
    {0, nullptr},
    {CGrid::kCmdHorizontal, "Horizontal\tF7"},
    {CGrid::kCmdPerpendicular, "Perpendicular\tShift+F7"},
    {CGrid::kCmdOptimizeGrid, "Optimize Grid"},
    {0, nullptr},
    {CGrid::kCmdCalculateOrientation, "Calculate Orientation"},
    {CGrid::kCmdBestFit, "Best Fit"},
    {CGrid::kCmdNextBestFit, "Next Best Fit\tCtrl+Shift+N"},
    {CGrid::kCmdPreviousBestFit, "Previous Best Fit\tCtrl+Alt+Shift+N"},
    {0, nullptr},
    {CGrid::kCmdShowInfo, "Show Info\tCtrl+I"},
    {CGrid::kCmdShowExtendedInfo, "Show Extended Info\tCtrl+Shift+I"},
    {0, nullptr},
    {CTool::kCmdIncreaseOpacity, "Increase Opacity\tF8"},
    {CTool::kCmdDecreaseOpacity, "Decrease Opacity\tShift+F8"},
    {0, nullptr},
    {CGrid::kCmdReset, "Reset"},
    {CGrid::kCmdHide, "Hide"},
    {0, nullptr},
    {CTool::kCmdHelp, "Help"},
};

QMenu* BuildGridMenu(QWidget* parent)
{
    auto* bar = new QMenu(parent);
    QMenu* popup = bar->addMenu(QStringLiteral("Grid Menu"));
    for (const Item& item : kGridItems) {
        if (item.id == 0) {
            popup->addSeparator();
            continue;
        }
        QAction* action = popup->addAction(QString::fromUtf8(item.text));
        QVSetCommandId(action, item.id);
    }
    return bar;
}

} // namespace

void RegisterToolMenus() { QVRegisterMenuResource(CGrid::kMenuId, &BuildGridMenu); }
