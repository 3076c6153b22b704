/*
 * Copies a registry subtree from one store position to another in two phases. The source is first
 * flattened into a list of keys with relative paths and values; that list is then replayed under
 * the destination path inside a single Modify call, so the reading is finished before the first
 * key is created.
 */
#include "framework/RegistryUtils.h"

#include <cerrno>

namespace {

struct Flat {
    QString relPath; // below the source key, "" for the key itself
    QList<std::pair<QString, RegValue>> values;
};

// The source key's subtree, collected first so that copying a key into its
// own subtree cannot run on forever.
bool Collect(const CRegistryTree& tree, const QString& path, const QString& rel, QList<Flat>& out)
{
    if (!path.isEmpty() && !tree.HasKey(path)) return false;
    Flat f;
    f.relPath = rel;
    for (const QString& name : tree.ValueNames(path)) {
        RegValue v;
        if (!tree.GetValue(path, name, &v)) return false;
        f.values.append({name, v});
    }
    // A key is listed before its subkeys, so the replay creates parents first.
    out.append(f);
    for (const QString& sub : tree.SubKeyNames(path)) {
        const QString subPath = path.isEmpty() ? sub : path + u'\\' + sub;
        if (!Collect(tree, subPath, rel.isEmpty() ? sub : rel + u'\\' + sub, out)) return false;
    }
    return true;
}

} // namespace

bool CopyRegistryKey(const CRegistryKey& source, CRegistryKey& destination)
{
    if (!source.IsOpen() || !destination.IsOpen() || destination.IsReadOnly()) return false;
    CRegistryTree tree;
    if (!CRegistryStore(source.Root()).Read(tree)) return false;
    QList<Flat> items;
    if (!Collect(tree, source.Path(), QString(), items)) return false;
    const QString base = destination.Path();
    bool copied = false;
    const bool written = CRegistryStore(destination.Root()).Modify([&](CRegistryTree& t) {
        for (const Flat& f : items) {
            // With base "A", the relative path "B\C" becomes "A\B\C"; an empty side adds no
            // backslash, so a store's root works at either end.
            const QString path = f.relPath.isEmpty() ? base : (base.isEmpty() ? f.relPath : base + u'\\' + f.relPath);
            if (!t.CreateKey(path)) return false;
            for (const auto& [name, value] : f.values)
                if (!t.SetValue(path, name, value)) return false;
        }
        return copied = true;
    });
    return written && copied;
}
