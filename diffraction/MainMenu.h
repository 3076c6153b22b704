// The diffraction frame's menu bar (menu 1000) and its keys (accelerator
// table 1000), both built from one table (resources/menus/MainMenu.inc) keyed
// by command id, in the one menu format and by the one builder of every menu.
// The key of a command is the text after the tab of its item.
#pragma once
#include <QKeySequence>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "toolkit/MenuResources.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace MainMenu {

// The rows of the one menu format (toolkit/MenuResources.h): depth 0 a menu of
// the bar, 1 its item, 2 an item of a submenu.
using Row = QVMenuRow;

std::span<const Row> Rows();

// The item text of a command as the table gives it; empty when it is not on the menu.
QString Text(unsigned id);
// The key written after the tab of the command's item; empty for none.
QKeySequence Key(unsigned id);
// Accelerator table 1000: every command of the table that has a key.
std::vector<std::pair<unsigned, QKeySequence>> Accelerators();

// Builds the bar under `parent`. Each item carries its command id; a chosen
// item runs `run` with it. Every menu and submenu runs `aboutToOpen` with
// itself before it opens.
QMenuBar* Build(QWidget* parent, std::function<void(unsigned)> run, std::function<void(QMenu*)> aboutToOpen);

// Writes an item text decided by an update into the action, keeping the key
// that accelerator table 1000 gives the command: a text naming another key
// would show a key that runs something else.
void SetItemText(QAction* action, const QString& text);

} // namespace MainMenu
