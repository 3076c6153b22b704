// Menus by resource id: the layers that own a menu register how to build it,
// and buttons and windows load it by its id. Most menus are fixed tables of
// rows; one builder makes them all.
#pragma once
#include <QKeySequence>

#include <functional>
#include <span>

class QMenu;
class QWidget;

// Builds a menu bar-like menu whose first submenu is the popup that is shown.
using QVMenuBuilder = std::function<QMenu*(QWidget* parent)>;

// Registers (or with an empty builder removes) the builder of a menu id.
void QVRegisterMenuResource(int menuId, QVMenuBuilder builder);
// A new menu of the id, owned by the caller; null when no builder is known.
QMenu* QVLoadMenuResource(int menuId, QWidget* parent);

// One row of a menu table: an item with its command id and UTF-8 text, whose
// part after a tab names the item's key ("Horizontal\tF7"); a separator (id 0,
// no text); or the bounds of a submenu (kQVMenuSubmenu with the submenu's
// title, up to the row kQVMenuSubmenuEnd).
struct QVMenuRow {
    unsigned id = 0;
    const char* text = nullptr;
    bool checkable = false;
};
inline constexpr unsigned kQVMenuSubmenu = ~0u, kQVMenuSubmenuEnd = ~0u - 1;

// The menu of the rows: a holder whose first submenu, titled `title`, holds
// them; owned by the caller.
QMenu* QVBuildMenu(QWidget* parent, const char* title, std::span<const QVMenuRow> rows);
// Registers the menu id as the table; the rows must outlive the registration.
// The keys the rows name can then be looked up (QVMenuKeyCommand).
void QVRegisterMenuTable(int menuId, const char* title, std::span<const QVMenuRow> rows);

// The key an item text names after its tab, in the menus' own spelling
// ("Ctrl+Shift+Right Arrow"); empty for none.
QKeySequence QVMenuTextKey(const char* text);
// The command of the registered table `menuId` whose item names the key; 0
// when none does (or the id is not a registered table).
unsigned QVMenuKeyCommand(int menuId, const QKeySequence& key);
