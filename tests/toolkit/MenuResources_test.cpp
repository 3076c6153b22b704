// The menu tables: the one builder's items, separators, submenus and checks,
// and the keys the item texts name in the menus' own spelling.
#include "toolkit/MenuResources.h"

#include "QtTestApp.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

#include "platform/MenuCommand.h"

namespace {

constexpr int kMenuId = 9001;
// Each row gives depth, command id, text and an optional check mark. An id of 0 with no text makes
// a separator; with a text it opens a submenu that takes the deeper rows after it. A tab parts the
// label from its key.
constexpr QVMenuRow kRows[] = {
    {0, 0, u8"Test Menu"},
    {1, 101, u8"Copy Angle\tCtrl+C"},
    {1, 0, u8""},
    {1, 0, u8"Angle"},
    {2, 201, u8"30\u00B0", true},
    {2, 202, u8"45\u00B0", true},
    {1, 102, u8"Add X Division\tCtrl+Shift+Right Arrow"},
    {1, 103, u8"Remove Y Division\tCtrl+Shift+Down Arrow"},
    {1, 104, u8"Perpendicular\tShift+F7"},
    {1, 105, u8"Reset"},
};

} // namespace

TEST(MenuResources, OneBuilderMakesTheTableAndItsKeysAreFound)
{
    QVRegisterMenuTable(kMenuId, kRows);
    std::unique_ptr<QMenu> holder(QVLoadMenuResource(kMenuId, nullptr));
    ASSERT_NE(holder, nullptr);
    // The popup is wrapped in an outer menu, whose single action leads to it.
    ASSERT_EQ(holder->actions().size(), 1);
    QMenu* popup = holder->actions().first()->menu();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->title(), QStringLiteral("Test Menu"));
    const QList<QAction*> items = popup->actions();
    // Ten rows less the title and the two angles inside the submenu leave seven, the separator and
    // the submenu's entry included.
    ASSERT_EQ(items.size(), 7);
    EXPECT_EQ(QVCommandId(items[0]), 101u);
    EXPECT_TRUE(items[1]->isSeparator());
    ASSERT_NE(items[2]->menu(), nullptr);
    EXPECT_EQ(items[2]->menu()->title(), QStringLiteral("Angle"));
    ASSERT_EQ(items[2]->menu()->actions().size(), 2);
    EXPECT_TRUE(items[2]->menu()->actions()[1]->isCheckable());
    EXPECT_EQ(QVCommandId(items[2]->menu()->actions()[1]), 202u);
    EXPECT_EQ(QVCommandId(items[3]), 102u); // after the submenu, back in the popup
    EXPECT_FALSE(items[3]->isCheckable());

    struct Case {
        const char* key;
        unsigned id;
    };
    const Case cases[] = {
        {"Ctrl+Shift+Right", 102}, {"Ctrl+Shift+Down", 103}, {"Shift+F7", 104}, {"Ctrl+C", 101}, {"F7", 0},
        {"Ctrl+Right", 0},         {"Ctrl+Shift+Left", 0},
    };
    // Modifiers must match in full: Shift+F7 gives 104, but F7 alone gives 0, the answer for no
    // command.
    for (const Case& c : cases)
        EXPECT_EQ(QVMenuKeyCommand(kMenuId, QKeySequence(QString::fromLatin1(c.key))), c.id) << c.key;
    // A text without a tab names no key.
    EXPECT_EQ(QVMenuTextKey(QStringLiteral("Reset")), QKeySequence());
    EXPECT_EQ(QVMenuKeyCommand(kMenuId + 1, QKeySequence(QStringLiteral("Shift+F7"))), 0u);

    // A builder of its own in the table's place leaves no keys behind.
    QVRegisterMenuResource(kMenuId, [](QWidget* parent) { return new QMenu(parent); });
    EXPECT_EQ(QVMenuKeyCommand(kMenuId, QKeySequence(QStringLiteral("Shift+F7"))), 0u);
    // An empty builder takes the registration away, so the shared registry keeps nothing of this
    // test.
    QVRegisterMenuResource(kMenuId, {});
    EXPECT_EQ(QVLoadMenuResource(kMenuId, nullptr), nullptr);
}
