/*
 * Serves command texts and keys from one static row table and builds the menu bar from the same
 * rows. Key parses what Text finds and Accelerators gathers the results, so the key shown and the
 * key that runs agree. Build wires the callbacks into the bar, and SetItemText rewrites a label
 * later but takes the key from the table again.
 */
#include "diffraction/MainMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <memory>

#include "platform/MenuCommand.h"
#include "resources/menus/CommandIds.h"

namespace MainMenu {
namespace {

const Row kRows[] = {
#include "resources/menus/MainMenu.inc"
};

QString KeyText(const QString& text)
{
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    return tab < 0 ? QString() : text.mid(tab + 1);
}

} // namespace

std::span<const Row> Rows() { return kRows; }

QString Text(unsigned id)
{
    // Rows without a command carry id 0, so a lookup of 0 must not match one of them.
    if (id == 0) return {};
    for (const Row& r : kRows)
        if (r.id == id) return QVMenuRowText(r);
    return {};
}

QKeySequence Key(unsigned id) { return QVMenuTextKey(Text(id)); }

std::vector<std::pair<unsigned, QKeySequence>> Accelerators()
{
    std::vector<std::pair<unsigned, QKeySequence>> table;
    for (const Row& r : kRows) {
        if (r.id == 0) continue;
        const QKeySequence key = Key(r.id);
        if (!key.isEmpty()) table.emplace_back(r.id, key);
    }
    return table;
}

QMenuBar* Build(QWidget* parent, std::function<void(unsigned)> run, std::function<void(QMenu*)> aboutToOpen)
{
    auto* bar = new QMenuBar(parent);
    QVMenuHooks hooks;
    hooks.menu = [aboutToOpen](QMenu* m) {
        if (aboutToOpen) QObject::connect(m, &QMenu::aboutToShow, m, [aboutToOpen, m] { aboutToOpen(m); });
    };
    // The menu only shows the key; accelerator table 1000 runs it.
    hooks.item = [bar, run](QAction* action, unsigned id) {
        QObject::connect(action, &QAction::triggered, bar, [run, id] {
            if (run) run(id);
        });
    };
    const std::unique_ptr<QMenu> holder(QVBuildMenu(nullptr, kRows, hooks));
    const QList<QAction*> menus = holder->actions();
    for (QAction* a : menus) {
        QMenu* menu = a->menu();
        // The menus must leave `holder` before it is destroyed. The flags are passed on because
        // setParent with a parent alone clears the popup window type.
        menu->setParent(bar, menu->windowFlags());
        bar->addMenu(menu);
    }
    return bar;
}

void SetItemText(QAction* action, const QString& text)
{
    if (!action) return;
    QString label = text;
    const qsizetype tab = label.indexOf(QLatin1Char('\t'));
    // Any key in `text` is dropped: "Open\tCtrl+P" becomes "Open\tCtrl+O" when the table says
    // Ctrl+O.
    if (tab >= 0) label.truncate(tab);
    const QString key = KeyText(Text(QVCommandId(action)));
    action->setText(key.isEmpty() ? label : label + QLatin1Char('\t') + key);
}

} // namespace MainMenu
