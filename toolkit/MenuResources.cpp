/*
 * Keeps two maps by menu id: one of builders, which make the menus, and one of row tables, which
 * answer key lookups. Registering a table fills both, with a builder that runs QVBuildMenu over
 * the rows at each load; registering a plain builder fills only the first. QVBuildMenu reads the
 * rows once from top to bottom, so their order and depth decide which menu an item lands in.
 */
#include "toolkit/MenuResources.h"

#include <QAction>
#include <QMenu>

#include <map>

#include "platform/MenuCommand.h"

namespace {

// User-interface thread only, like every menu.
std::map<int, QVMenuBuilder>& Builders()
{
    static std::map<int, QVMenuBuilder> builders;
    return builders;
}

std::map<int, std::span<const QVMenuRow>>& Tables()
{
    static std::map<int, std::span<const QVMenuRow>> tables;
    return tables;
}

} // namespace

void QVRegisterMenuResource(int menuId, QVMenuBuilder builder)
{
    // Drops the rows of an earlier table, so that a key lookup does not answer from a menu that
    // has been replaced.
    Tables().erase(menuId);
    if (builder) Builders()[menuId] = std::move(builder);
    else Builders().erase(menuId);
}

QMenu* QVLoadMenuResource(int menuId, QWidget* parent)
{
    const auto it = Builders().find(menuId);
    return it == Builders().end() ? nullptr : it->second(parent);
}

QString QVMenuRowText(const QVMenuRow& row)
{
    return row.text ? QString::fromUtf8(reinterpret_cast<const char*>(row.text)) : QString();
}

QMenu* QVBuildMenu(QWidget* parent, std::span<const QVMenuRow> rows, const QVMenuHooks& hooks)
{
    auto* holder = new QMenu(parent);
    QMenu* menu = nullptr;
    QMenu* submenu = nullptr;
    auto made = [&hooks](QMenu* m) {
        if (hooks.menu) hooks.menu(m);
        return m;
    };
    for (const QVMenuRow& row : rows) {
        const QString text = QVMenuRowText(row);
        if (row.depth == 0) {
            menu = made(holder->addMenu(text));
            // Forgets the last menu's submenu, so a depth-2 row that comes too early is skipped
            // and not added there.
            submenu = nullptr;
            continue;
        }
        QMenu* into = row.depth == 1 ? menu : submenu;
        if (!into) continue; // a row without its menu: the tables are checked by the tests
        if (row.id == 0 && text.isEmpty()) {
            into->addSeparator();
        } else if (row.id == 0) {
            submenu = made(into->addMenu(text));
        } else {
            QAction* action = into->addAction(text);
            action->setCheckable(row.checkable);
            QVSetCommandId(action, row.id);
            if (hooks.item) hooks.item(action, row.id);
        }
    }
    return holder;
}

void QVRegisterMenuTable(int menuId, std::span<const QVMenuRow> rows)
{
    QVRegisterMenuResource(menuId, [rows](QWidget* parent) { return QVBuildMenu(parent, rows); });
    // Comes after the registration above, which erases the table of this id.
    Tables()[menuId] = rows;
}

QKeySequence QVMenuTextKey(const QString& text)
{
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    if (tab < 0) return {};
    // "Horizontal\tF7" gives "F7"; "Ctrl+Shift+Right Arrow" loses its last word below and parses
    // as Ctrl+Shift+Right.
    QString key = text.mid(tab + 1);
    // The menus name the arrow keys as the keyboard labels them.
    key.replace(QLatin1String(" Arrow"), QString());
    return QKeySequence::fromString(key, QKeySequence::PortableText);
}

unsigned QVMenuKeyCommand(int menuId, const QKeySequence& key)
{
    // An item without a key yields an empty sequence too, so an empty key would match the first
    // such item.
    if (key.isEmpty()) return 0;
    const auto it = Tables().find(menuId);
    if (it == Tables().end()) return 0;
    for (const QVMenuRow& row : it->second)
        if (row.id != 0 && QVMenuTextKey(QVMenuRowText(row)) == key) return row.id;
    return 0;
}
