/*
 * Menus keep their usual look here because IsActive answers no, while the arithmetic and text
 * helpers work regardless. PopupItemData packs the sizes for a whole menu into one number per
 * item, and MeasureItem unpacks such a number again. For a typed character, OnMenuChar gathers the
 * labels of a menu and turns the position from FindMnemonic into its answer.
 */
#include "toolkit/OwnerDrawMenu.h"

#include <QAction>
#include <QMenu>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

int g_hookUsers = 0;

} // namespace

bool CMenuXP::IsActiveForVersion(unsigned major, unsigned minor, unsigned productType)
{
    if (major != 5) return false;
    if (minor == 1) return true;
    return minor == 2 && (productType & 1u) != 0;
}

bool CMenuXP::IsActive()
{
    // The flat look belongs to desktop versions this platform does not have;
    // with no version to read the answer is no.
    static const bool active = false;
    return active;
}

void CMenuXP::MarkWindow(QWidget* window)
{
    if (!window) return;
    if (IsActive()) window->setProperty(kMarkProperty, 1);
    else window->setProperty(kMarkProperty, QVariant());
}

void CMenuXP::UpdateWindowMenu(QWidget* window)
{
    if (!window || !IsActive() || !window->property(kMarkProperty).isValid()) return;
    MakeOwnerDrawn(window, nullptr, true, true);
}

void CMenuXP::MakeOwnerDrawn(QWidget*, QMenu*, bool enable, bool)
{
    if (!IsActive() || !enable) return;
}

bool CMenuXP::OnDrawItem(QWidget*) { return false; }

std::uint32_t CMenuXP::OnMenuChar(QMenu* menu, char16_t character, unsigned flags)
{
    if (!IsActive() || !menu) return 0;
    if (!(flags == 0 || ((flags & kFlagPopup) && !(flags & kFlagSysMenu)))) return 0;
    std::vector<QString> labels;
    // A separator keeps its place with an empty label, so an index in the list is also the
    // position in the menu.
    for (QAction* a : menu->actions()) labels.push_back(a->isSeparator() ? QString() : GetLabel(a->text()));
    const int pos = FindMnemonic(labels, character);
    // Position 3 gives 0x20003.
    return pos < 0 ? 0 : (static_cast<std::uint32_t>(pos) & 0xFFFF) + kMenuCharExecute;
}

void CMenuXP::InstallHook()
{
    if (IsActive()) ++g_hookUsers;
}

void CMenuXP::RemoveHook()
{
    if (IsActive() && g_hookUsers > 0) --g_hookUsers;
}

int CMenuXP::HookUsers() { return g_hookUsers; }

std::uint32_t CMenuXP::PackPopupItem(int itemHeight, int shortcutWidth, int labelWidth)
{
    // A label of 100, a shortcut of 50 and a height of 20 give 0x643214. A shortcut of 300 keeps
    // only its low eight bits, 44.
    return (static_cast<std::uint32_t>(labelWidth) << 16) | ((static_cast<std::uint32_t>(shortcutWidth) & 255u) << 8) |
           (static_cast<std::uint32_t>(itemHeight) & 255u);
}

std::uint32_t CMenuXP::PackBarItem(int textWidth) { return static_cast<std::uint32_t>(textWidth) << 16; }

// Text 13 high gives 16 + 4 = 20, and text 20 high gives 22 + 4 = 26.
int CMenuXP::ItemHeight(int textHeight) { return std::max(16, textHeight + 2) + 4; }

int CMenuXP::SeparatorHeight(int textHeight) { return textHeight / 2 + 2; }

void CMenuXP::MeasureItem(std::uint32_t data, bool separator, int& width, int& height)
{
    // Separators come first because their data is a bare height, which the packed forms below
    // would misread.
    if (separator) {
        width = 0;
        height = static_cast<int>(data);
    } else if (IsBarItem(data)) {
        width = static_cast<int>(data >> 16) + 4;
        height = 0;
    } else {
        height = static_cast<int>(data & 0xFF);
        // 0x643214 measures 100 + 42 + 50 = 192 wide and 20 high.
        width = static_cast<int>(data >> 16) + 42 + static_cast<int>((data >> 8) & 0xFF);
    }
}

std::vector<std::uint32_t> CMenuXP::PopupItemData(const std::vector<ItemMeasure>& items, int textHeight)
{
    // The widest texts are found first, so that all ordinary items get the same number. With
    // labels of 80 and 100 and shortcuts of 50 and 0, both items carry 100 and 50.
    int label = 0, shortcut = 0;
    for (const ItemMeasure& m : items) {
        if (m.separator) continue;
        label = std::max(label, m.labelWidth);
        shortcut = std::max(shortcut, m.shortcutWidth);
    }
    std::vector<std::uint32_t> data;
    data.reserve(items.size());
    for (const ItemMeasure& m : items)
        data.push_back(m.separator ? static_cast<std::uint32_t>(SeparatorHeight(textHeight))
                                   : PackPopupItem(ItemHeight(textHeight), shortcut, label));
    return data;
}

QString CMenuXP::GetLabel(const QString& text)
{
    const qsizetype tab = text.indexOf(u'\t');
    return tab < 0 ? text : text.left(tab);
}

QString CMenuXP::GetShortcut(const QString& text)
{
    const qsizetype tab = text.indexOf(u'\t');
    return tab < 0 ? QString() : text.mid(tab + 1);
}

QString CMenuXP::StripFirstAmpersand(const QString& label)
{
    QString s = label;
    const qsizetype amp = s.indexOf(u'&');
    if (amp >= 0) s.remove(amp, 1);
    return s;
}

int CMenuXP::FindMnemonic(const std::vector<QString>& labels, char16_t character)
{
    const QChar wanted = QChar(character).toUpper();
    for (std::size_t pos = 0; pos < labels.size(); ++pos) {
        const QString label = labels[pos].toUpper();
        // Starts at the last character that has another after it; the signed index makes an empty
        // label start at -2 and skip the loop. Typing 'f' finds "&File", while in "A&&B" the
        // second '&' is refused for the one before it, so 'b' finds nothing.
        for (qsizetype i = label.size() - 2; i >= 0; --i) {
            // "&&" is a written ampersand, so typing '&' never matches it.
            if (label[i] == u'&' && label[i + 1] != u'&' && label[i + 1] == wanted && (i == 0 || label[i - 1] != u'&'))
                return static_cast<int>(pos);
        }
    }
    return -1;
}
