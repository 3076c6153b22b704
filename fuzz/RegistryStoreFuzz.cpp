/*
 * Checks the settings-text parser against its own writer. A refused text must leave the tree,
 * which holds one key beforehand, with just that key at its root; an accepted one is serialized,
 * parsed into a second tree and compared with the first.
 */
#include "fuzz/RegistryStoreFuzz.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/RegistryStore.h"

namespace {

void Require(bool ok)
{
    // A trap stops the run in every build, where an assert would vanish under NDEBUG.
    if (!ok) __builtin_trap();
}

const QString kMarkerKey = QStringLiteral("Fuzz\\Marker");

// Both trees hold the key with the same values and the same subkeys, all the
// way down.
bool SameKey(const CRegistryTree& a, const CRegistryTree& b, const QString& path)
{
    // The empty path is the root, which is not looked up as a key.
    if (!path.isEmpty() && !b.HasKey(path)) return false;
    QStringList names = a.ValueNames(path), otherNames = b.ValueNames(path);
    if (names.size() != otherNames.size()) return false;
    for (const QString& name : names) {
        RegValue x, y;
        if (!a.GetValue(path, name, &x) || !b.GetValue(path, name, &y) || !(x == y)) return false;
    }
    QStringList subkeys = a.SubKeyNames(path), otherSubkeys = b.SubKeyNames(path);
    if (subkeys.size() != otherSubkeys.size()) return false;
    for (const QString& sub : subkeys) {
        const QString child = path.isEmpty() ? sub : path + u'\\' + sub;
        if (!a.HasKey(child) || !SameKey(a, b, child)) return false;
    }
    return true;
}

} // namespace

bool FuzzRegistryText(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    CRegistryTree tree;
    tree.CreateKey(kMarkerKey);
    int faultLine = -1;
    if (!CRegistryTree::Parse(text, &tree, &faultLine)) {
        // The last line needs no newline, hence the one extra: a text with two newlines allows 0
        // to 3.
        Require(faultLine >= 0 && faultLine <= text.count('\n') + 1);
        Require(tree.HasKey(kMarkerKey) && tree.SubKeyNames(QString()).size() == 1);
        return false;
    }
    const QString root = QStringLiteral("HKEY_CURRENT_USER");
    const QByteArray written = tree.Serialize(root);
    CRegistryTree again;
    Require(CRegistryTree::Parse(written, &again, nullptr));
    Require(SameKey(tree, again, QString()) && SameKey(again, tree, QString()));
    // SameKey ignores order, so comparing the bytes also holds the writer to a stable order.
    Require(again.Serialize(root) == written);
    return true;
}
