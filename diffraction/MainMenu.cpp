#include "diffraction/MainMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "platform/MenuCommand.h"
#include "resources/menus/CommandIds.h"

namespace MainMenu {
namespace {

const Row kRows[] = {
#include "resources/menus/MainMenu.inc"
};

QString FromUtf8(const char8_t* text) { return QString::fromUtf8(reinterpret_cast<const char*>(text)); }

QString KeyText(const QString& text)
{
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    return tab < 0 ? QString() : text.mid(tab + 1);
}

} // namespace

std::span<const Row> Rows() { return kRows; }

QString Text(unsigned id)
{
    if (id == 0) return {};
    for (const Row& r : kRows)
        if (r.id == id) return FromUtf8(r.text);
    return {};
}

QKeySequence Key(unsigned id)
{
    const QString key = KeyText(Text(id));
    return key.isEmpty() ? QKeySequence() : QKeySequence::fromString(key, QKeySequence::PortableText);
}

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
    QMenu* menu = nullptr;
    QMenu* submenu = nullptr;
    auto watch = [&](QMenu* m) {
        if (aboutToOpen) QObject::connect(m, &QMenu::aboutToShow, m, [aboutToOpen, m] { aboutToOpen(m); });
    };
    for (const Row& r : kRows) {
        const QString text = FromUtf8(r.text);
        if (r.depth == 0) {
            menu = bar->addMenu(text);
            submenu = nullptr;
            watch(menu);
            continue;
        }
        QMenu* into = r.depth == 1 ? menu : submenu;
        if (!into) continue; // a row without its menu: the table is checked by the tests
        if (r.id == 0 && text.isEmpty()) {
            into->addSeparator();
        } else if (r.id == 0) {
            submenu = into->addMenu(text);
            watch(submenu);
        } else {
            QAction* action = into->addAction(text);
            QVSetCommandId(action, r.id);
            const unsigned id = r.id;
            // The menu only shows the key; accelerator table 1000 runs it.
            QObject::connect(action, &QAction::triggered, bar, [run, id] {
                if (run) run(id);
            });
        }
    }
    return bar;
}

void SetItemText(QAction* action, const QString& text)
{
    if (!action) return;
    QString label = text;
    const qsizetype tab = label.indexOf(QLatin1Char('\t'));
    if (tab >= 0) label.truncate(tab);
    const QString key = KeyText(Text(QVCommandId(action)));
    action->setText(key.isEmpty() ? label : label + QLatin1Char('\t') + key);
}

} // namespace MainMenu
