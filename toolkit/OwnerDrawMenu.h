// Owner-drawn menus in a flat style. They are active only on one family of
// desktop systems (see IsActiveForVersion); on this platform they never are,
// so every entry point below does nothing and Qt draws the menus, their
// mnemonics and shortcuts. The pure parts of the scheme (the item data that
// the measure step packs, the label and shortcut texts of an item, and the
// mnemonic match of a typed character) are kept for callers and tests.
#pragma once
#include <QString>

#include <cstdint>
#include <vector>

class QMenu;
class QWidget;

class CMenuXP {
public:
    // The window property that marks a window for owner-drawn menus.
    static constexpr const char* kMarkProperty = "XPWndProp_MenuXP";
    // The answer of a matched mnemonic: the position with "execute" in the high word.
    static constexpr std::uint32_t kMenuCharExecute = 0x20000;
    static constexpr unsigned kFlagPopup = 0x10;
    static constexpr unsigned kFlagSysMenu = 0x2000;

    // Decided once per process; false here, since no version of the family
    // it is made for can be read.
    static bool IsActive();
    // The rule: version 5.1, or 5.2 when the lowest bit of the product type
    // is set (a workstation or a server, not a domain controller).
    static bool IsActiveForVersion(unsigned major, unsigned minor, unsigned productType);

    // Sets the mark property when active, else removes it.
    static void MarkWindow(QWidget* window);
    // With the look active and the window marked, converts its menu bar.
    static void UpdateWindowMenu(QWidget* window);
    // Converts a menu's items to owner-drawn ones (nothing when inactive or
    // `enable` is false).
    static void MakeOwnerDrawn(QWidget* window, QMenu* menu, bool enable, bool isBar);
    // Draws one item; false when inactive.
    static bool OnDrawItem(QWidget* owner);
    // The answer to a typed character in an open menu; 0 (ignore) when
    // inactive, when `flags` are neither 0 nor a pop-up without the system
    // menu, or when no label has the character as its mnemonic.
    static std::uint32_t OnMenuChar(QMenu* menu, char16_t character, unsigned flags);
    // The thread hook that restyles menu windows, counted by users.
    static void InstallHook();
    static void RemoveHook();
    static int HookUsers();

    // ---- pure helpers ----

    // Item data of a pop-up item: label width << 16 | (shortcut width & 255) << 8 | (height & 255).
    static std::uint32_t PackPopupItem(int itemHeight, int shortcutWidth, int labelWidth);
    // Item data of a menu-bar item: its text width << 16 (a zero low byte marks a bar item).
    static std::uint32_t PackBarItem(int textWidth);
    static bool IsBarItem(std::uint32_t data) { return (data & 0xFF) == 0; }
    // Item and separator heights for a font whose text height is `textHeight`.
    static int ItemHeight(int textHeight);
    static int SeparatorHeight(int textHeight);
    // The size the measure step gives an item from its data.
    static void MeasureItem(std::uint32_t data, bool separator, int& width, int& height);

    struct ItemMeasure {
        bool separator = false;
        int labelWidth = 0;
        int shortcutWidth = 0;
    };
    // The data of every item of one pop-up menu: separators their height,
    // other items the widest label and shortcut of the menu with the item height.
    static std::vector<std::uint32_t> PopupItemData(const std::vector<ItemMeasure>& items, int textHeight);

    // The text up to the first tab, and the text after it.
    static QString GetLabel(const QString& text);
    static QString GetShortcut(const QString& text);
    // The label as it is measured: its first '&' removed.
    static QString StripFirstAmpersand(const QString& label);
    // The position of the first label whose mnemonic is `character` (any case),
    // or -1. A doubled ampersand is no mnemonic.
    static int FindMnemonic(const std::vector<QString>& labels, char16_t character);
};
