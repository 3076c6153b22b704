// Menus by resource id: the layers that own a menu register how to build it,
// and buttons and windows load it by its id. Every menu of the program, the
// menu bar too, is a table of rows of one format, made by one builder.
#pragma once
#include <QKeySequence>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>

class QAction;
class QMenu;
class QWidget;

// Builds a menu bar-like menu whose first submenu is the popup that is shown.
using QVMenuBuilder = std::function<QMenu*(QWidget* parent)>;

// Registers (or with an empty builder removes) the builder of a menu id.
void QVRegisterMenuResource(int menuId, QVMenuBuilder builder);
// A new menu of the id, owned by the caller; null when no builder is known.
QMenu* QVLoadMenuResource(int menuId, QWidget* parent);

// One row of a menu table. Depth 0 opens a menu (of the menu bar, or the
// popup of a context menu) titled by its text; depth 1 is an item of it;
// depth 2 an item of the submenu opened by the last depth-1 row without an
// id. A row with neither id nor text is a separator. The part of an item's
// text after a tab names its key, in the menus' own spelling ("Horizontal\tF7",
// "Ctrl+Shift+Right Arrow"). A checkable item shows a check box before its
// update pass has decided the check.
struct QVMenuRow {
    std::uint8_t depth = 1;
    unsigned id = 0;
    const char8_t* text = u8"";
    bool checkable = false;
};

// What the builder does with each menu and item it makes; either may be empty.
struct QVMenuHooks {
    std::function<void(QMenu*)> menu;             // each menu and submenu, once made
    std::function<void(QAction*, unsigned)> item; // each item, with its command id
};

// The menus of the rows in a holder (owned by the caller): each depth-0 row
// is a submenu of the holder.
QMenu* QVBuildMenu(QWidget* parent, std::span<const QVMenuRow> rows, const QVMenuHooks& hooks = {});
// Registers the menu id as the table, whose first row opens the popup; the
// rows must outlive the registration. The keys the rows name can then be
// looked up (QVMenuKeyCommand).
void QVRegisterMenuTable(int menuId, std::span<const QVMenuRow> rows);

// A row's text.
QString QVMenuRowText(const QVMenuRow& row);
// The key an item text names after its tab; empty for none.
QKeySequence QVMenuTextKey(const QString& text);
// The command of the registered table `menuId` whose item names the key; 0
// when none does (or the id is not a registered table).
unsigned QVMenuKeyCommand(int menuId, const QKeySequence& key);
