#include "toolkit/InitMenuPopupHelper.h"

#include "platform/MenuCommand.h"
#include "toolkit/CmdUI.h"
#include "toolkit/OwnerDrawMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

void CInitMenuPopupHelper::InitMenuPopup(QMenu* popup, int, bool systemMenu)
{
    if (!popup || systemMenu) return;
    for (QAction* action : popup->actions()) {
        if (action->isSeparator()) continue;
        if (QMenu* sub = action->menu()) {
            // A submenu entry follows the state of the submenu's first item.
            const QList<QAction*> items = sub->actions();
            const unsigned first = items.isEmpty() ? 0u : QVCommandId(items.front());
            if (first != 0 && first != 0xFFFFFFFFu) UpdateSubmenuEntry(action, first);
            continue;
        }
        const unsigned id = QVCommandId(action);
        if (id != 0) UpdateMenuItem(action, id);
    }
    auto* window = dynamic_cast<QWidget*>(this);
    const bool marked = window && window->property(CMenuXP::kMarkProperty).isValid();
    CMenuXP::MakeOwnerDrawn(window, popup, CMenuXP::IsActive() && marked, false);
}

void CInitMenuPopupHelper::UpdateMenuItem(QAction* action, unsigned)
{
    // The window decides the item's state when it takes part in command updates.
    CQVActionCmdUI ui(action);
    if (ui.DoUpdate(dynamic_cast<QObject*>(this))) ui.Apply();
}

void CInitMenuPopupHelper::UpdateSubmenuEntry(QAction* entry, unsigned firstId)
{
    // Only the enable state applies to the entry; a window that does not know
    // the first item leaves the entry as it is.
    CQVCmdUI ui(firstId);
    if (ui.DoUpdate(dynamic_cast<QObject*>(this)) && ui.enableChanged) entry->setEnabled(ui.enabled);
}

void CInitMenuPopupHelper::OnInitMenuPopupMessage(QVWParam wParam, QVLParam lParam)
{
    // A posted message may outlive its menu: only a live widget is used.
    auto* candidate = reinterpret_cast<QWidget*>(wParam);
    if (!candidate || !QApplication::allWidgets().contains(candidate)) return;
    if (auto* menu = qobject_cast<QMenu*>(candidate))
        InitMenuPopup(menu, static_cast<int>(lParam & 0xFFFF), ((lParam >> 16) & 0xFFFF) != 0);
}
