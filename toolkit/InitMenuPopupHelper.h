// Mix-in that prepares a window's pop-up menus before they open: each item
// with a command id is offered to the window for its enabled, checked and
// text state, then the menu gets the owner-drawn treatment where that is
// active.
#pragma once
#include "platform/MessageEvent.h"

class QAction;
class QMenu;

class CInitMenuPopupHelper {
public:
    CInitMenuPopupHelper() = default;
    virtual ~CInitMenuPopupHelper() = default;

    // Runs the update pass over the popup's items on behalf of the window.
    virtual void InitMenuPopup(QMenu* popup, int index, bool systemMenu);
    // The message form (kMsgInitMenuPopup): wParam the menu, lParam the
    // index with the system-menu flag in the high word. A menu that no longer
    // exists is ignored.
    void OnInitMenuPopupMessage(QVWParam wParam, QVLParam lParam);

protected:
    // One item with its command id: by default the window decides its state
    // through IQVCmdUIHandler when it implements it.
    virtual void UpdateMenuItem(QAction* action, unsigned commandId);
    // A submenu's entry: updated as a popup through the id of its first item.
    virtual void UpdateSubmenuEntry(QAction* entry, unsigned firstId);
};
