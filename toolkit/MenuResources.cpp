#include "toolkit/MenuResources.h"

#include <QMenu>

#include <map>

#include "platform/MenuCommand.h"

namespace {

struct Table {
    const char* title;
    std::span<const QVMenuRow> rows;
};

// User-interface thread only, like every menu.
std::map<int, QVMenuBuilder>& Builders()
{
    static std::map<int, QVMenuBuilder> builders;
    return builders;
}

std::map<int, Table>& Tables()
{
    static std::map<int, Table> tables;
    return tables;
}

} // namespace

void QVRegisterMenuResource(int menuId, QVMenuBuilder builder)
{
    Tables().erase(menuId);
    if (builder) Builders()[menuId] = std::move(builder);
    else Builders().erase(menuId);
}

QMenu* QVLoadMenuResource(int menuId, QWidget* parent)
{
    const auto it = Builders().find(menuId);
    return it == Builders().end() ? nullptr : it->second(parent);
}

QMenu* QVBuildMenu(QWidget* parent, const char* title, std::span<const QVMenuRow> rows)
{
    auto* holder = new QMenu(parent);
    QMenu* popup = holder->addMenu(QString::fromUtf8(title));
    QMenu* target = popup;
    for (const QVMenuRow& row : rows) {
        if (row.id == kQVMenuSubmenu) {
            target = popup->addMenu(QString::fromUtf8(row.text));
        } else if (row.id == kQVMenuSubmenuEnd) {
            target = popup;
        } else if (row.id == 0) {
            target->addSeparator();
        } else {
            QAction* action = target->addAction(QString::fromUtf8(row.text));
            action->setCheckable(row.checkable);
            QVSetCommandId(action, row.id);
        }
    }
    return holder;
}

void QVRegisterMenuTable(int menuId, const char* title, std::span<const QVMenuRow> rows)
{
    QVRegisterMenuResource(menuId, [title, rows](QWidget* parent) { return QVBuildMenu(parent, title, rows); });
    Tables()[menuId] = {title, rows};
}

QKeySequence QVMenuTextKey(const char* text)
{
    if (!text) return {};
    QString key = QString::fromUtf8(text);
    const qsizetype tab = key.indexOf(QLatin1Char('\t'));
    if (tab < 0) return {};
    key = key.mid(tab + 1);
    // The menus name the arrow keys as the keyboard labels them.
    key.replace(QLatin1String(" Arrow"), QString());
    return QKeySequence::fromString(key, QKeySequence::PortableText);
}

unsigned QVMenuKeyCommand(int menuId, const QKeySequence& key)
{
    if (key.isEmpty()) return 0;
    const auto it = Tables().find(menuId);
    if (it == Tables().end()) return 0;
    for (const QVMenuRow& row : it->second.rows)
        if (row.id != 0 && row.id < kQVMenuSubmenuEnd && QVMenuTextKey(row.text) == key) return row.id;
    return 0;
}
