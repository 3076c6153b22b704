// Menu 137, the grid's context menu. The shortcut texts are only shown: the
// keys themselves belong to the frame.
#include <QMenu>

#include "platform/MenuCommand.h"
#include "toolkit/MenuResources.h"
#include "tools/Grid.h"
#include "tools/GridMenu.h"
#include "resources/menus/CommandIds.h"

namespace {

struct Item {
    unsigned id; // 0: a separator
    const char* text;
};

constexpr Item kGridItems[] = {
    {Cmd::kToolChangeColour, "Change Colour..."},
    {0, nullptr},
    {Cmd::kToolAddDivision, "Add X Division\tCtrl+Shift+Right Arrow"},
    {Cmd::kToolRemoveDivision, "Remove X Division\tCtrl+Shift+Left Arrow"},
    {Cmd::kGridAddDivisionY, "Add Y Division\tCtrl+Shift+Up Arrow"},
    {Cmd::kGridRemoveDivisionY, "Remove Y Division\tCtrl+Shift+Down Arrow"},
    {0, nullptr},
    {Cmd::kToolHorizontal, "Horizontal\tF7"},
    {Cmd::kToolPerpendicular, "Perpendicular\tShift+F7"},
    {Cmd::kGridOptimize, "Optimize Grid"},
    {0, nullptr},
    {Cmd::kCalculateOrientation, "Calculate Orientation"},
    {Cmd::kBestFit, "Best Fit"},
    {Cmd::kNextBestFit, "Next Best Fit\tCtrl+Shift+N"},
    {Cmd::kPreviousBestFit, "Previous Best Fit\tCtrl+Alt+Shift+N"},
    {0, nullptr},
    {Cmd::kGridShowInfo, "Show Info\tCtrl+I"},
    {Cmd::kGridShowExtendedInfo, "Show Extended Info\tCtrl+Shift+I"},
    {0, nullptr},
    {Cmd::kToolIncreaseOpacity, "Increase Opacity\tF8"},
    {Cmd::kToolDecreaseOpacity, "Decrease Opacity\tShift+F8"},
    {0, nullptr},
    {Cmd::kToolReset, "Reset"},
    {Cmd::kToolHide, "Hide"},
    {0, nullptr},
    {Cmd::kHelpTools, "Help"},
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
