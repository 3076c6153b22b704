// Owner-drawn menus: the activation rule, inert entry points here, and the
// pure helpers (item data packing, label and shortcut texts, mnemonics).
#include "toolkit/OwnerDrawMenu.h"

#include "QtTestApp.h"

#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

TEST(OwnerDrawMenu, ActiveOnlyOnOneVersionFamily)
{
    struct Case {
        unsigned major, minor, product;
        bool active;
    };
    const Case cases[] = {
        {5, 1, 1, true},  {5, 1, 2, true},  {5, 2, 1, true},  {5, 2, 3, true},  {5, 2, 2, false},
        {5, 0, 1, false}, {6, 0, 1, false}, {6, 1, 1, false}, {4, 1, 1, false}, {10, 0, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMenuXP::IsActiveForVersion(c.major, c.minor, c.product), c.active)
            << c.major << "." << c.minor << " type " << c.product;
    EXPECT_FALSE(CMenuXP::IsActive());
}

TEST(OwnerDrawMenu, EntryPointsDoNothingWhileInactive)
{
    QWidget w;
    w.setProperty(CMenuXP::kMarkProperty, 1);
    CMenuXP::MarkWindow(&w); // inactive: the mark goes
    EXPECT_FALSE(w.property(CMenuXP::kMarkProperty).isValid());
    QMenu menu;
    QAction* file = menu.addAction("&File");
    menu.addSeparator();
    CMenuXP::MakeOwnerDrawn(&w, &menu, true, false);
    EXPECT_EQ(file->text(), "&File");
    EXPECT_EQ(CMenuXP::OnMenuChar(&menu, u'f', 0), 0u);
    EXPECT_FALSE(CMenuXP::OnDrawItem(&w));
    CMenuXP::InstallHook();
    EXPECT_EQ(CMenuXP::HookUsers(), 0);
    CMenuXP::RemoveHook();
    EXPECT_EQ(CMenuXP::HookUsers(), 0);
}

TEST(OwnerDrawMenu, ItemDataPacksAndMeasures)
{
    // A text height of 13 gives items 20 high (at least 16, plus 4) and separators 8.
    EXPECT_EQ(CMenuXP::ItemHeight(13), 20);
    EXPECT_EQ(CMenuXP::ItemHeight(20), 26);
    EXPECT_EQ(CMenuXP::SeparatorHeight(13), 8);

    const std::vector<std::uint32_t> data = CMenuXP::PopupItemData(
        {{false, 40, 0}, {true, 0, 0}, {false, 70, 35}, {false, 55, 300}}, 13);
    ASSERT_EQ(data.size(), 4u);
    // Every item carries the widest label (70) and shortcut (300, low 8 bits: 44).
    const std::uint32_t item = (70u << 16) | (44u << 8) | 20u;
    EXPECT_EQ(data[0], item);
    EXPECT_EQ(data[1], 8u);
    EXPECT_EQ(data[2], item);
    EXPECT_EQ(data[3], item);
    int w = 0, h = 0;
    CMenuXP::MeasureItem(data[0], false, w, h);
    EXPECT_EQ(w, 70 + 42 + 44);
    EXPECT_EQ(h, 20);
    CMenuXP::MeasureItem(data[1], true, w, h);
    EXPECT_EQ(h, 8);

    // Separators only: each item's data is the separator height alone.
    for (std::uint32_t d : CMenuXP::PopupItemData({{true, 0, 0}, {true, 0, 0}}, 13)) EXPECT_EQ(d, 8u);

    const std::uint32_t bar = CMenuXP::PackBarItem(33);
    EXPECT_TRUE(CMenuXP::IsBarItem(bar));
    EXPECT_FALSE(CMenuXP::IsBarItem(item));
    CMenuXP::MeasureItem(bar, false, w, h);
    EXPECT_EQ(w, 37);
}

TEST(OwnerDrawMenu, LabelsShortcutsAndMnemonics)
{
    struct TextCase {
        const char* text;
        const char* label;
        const char* shortcut;
        const char* measured;
    };
    const TextCase texts[] = {
        {"&Open...\tCtrl+O", "&Open...", "Ctrl+O", "Open..."},
        {"S\tF5", "S", "F5", "S"}, // a one-character label with a shortcut
        {"Plain", "Plain", "", "Plain"},
        {"Save &As\t", "Save &As", "", "Save As"},
        {"A&&B &x", "A&&B &x", "", "A&B &x"},
    };
    for (const TextCase& c : texts) {
        EXPECT_EQ(CMenuXP::GetLabel(c.text), c.label);
        EXPECT_EQ(CMenuXP::GetShortcut(c.text), c.shortcut);
        EXPECT_EQ(CMenuXP::StripFirstAmpersand(CMenuXP::GetLabel(c.text)), c.measured);
    }

    const std::vector<QString> labels = {"&File", "&&x here", "E&xit", "Tail&"};
    struct KeyCase {
        char16_t key;
        int pos;
    };
    for (const KeyCase c :
         {KeyCase{u'f', 0}, KeyCase{u'F', 0}, KeyCase{u'x', 2}, KeyCase{u'X', 2}, KeyCase{u'q', -1}, KeyCase{u'&', -1}})
        EXPECT_EQ(CMenuXP::FindMnemonic(labels, c.key), c.pos) << static_cast<char>(c.key);
    // A doubled ampersand never makes the next character a mnemonic.
    EXPECT_EQ(CMenuXP::FindMnemonic({"&&x"}, u'x'), -1);
}
