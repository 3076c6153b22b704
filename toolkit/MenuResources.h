// Menus by resource id: the layers that own a menu register how to build it,
// and buttons and windows load it by its id.
#pragma once
#include <functional>

class QMenu;
class QWidget;

// Builds a menu bar-like menu whose first submenu is the popup that is shown.
using QVMenuBuilder = std::function<QMenu*(QWidget* parent)>;

// Registers (or with an empty builder removes) the builder of a menu id.
void QVRegisterMenuResource(int menuId, QVMenuBuilder builder);
// A new menu of the id, owned by the caller; null when no builder is known.
QMenu* QVLoadMenuResource(int menuId, QWidget* parent);
