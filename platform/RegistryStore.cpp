/*
 * Keeps trees of keys and typed values, one tree for each root, in readable text files, and gives
 * callers registry-style keys to work on them. A query reads the whole tree through
 * CRegistryStore::Read, from a process-wide cache while the file's identity is unchanged and by
 * parsing otherwise, then looks the value up. A change goes through Modify, which holds the file
 * lock while it loads the tree, runs the caller's edit, writes a new file and renames it over the
 * old one. A file that does not parse is renamed aside and reported, and the tree starts empty.
 * The cache, the rename hook and the damage reporter are shared by all threads, each under its own
 * mutex. A key object holds only its root and path, so another process can delete the key while it
 * is open.
 */
#include "platform/RegistryStore.h"

#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Parse compares only this prefix of the first line; the root's name that Serialize puts after it
// is for the reader and is not checked.
const char kHeader[] = "; Zephyrolancia settings store";
// Serialize writes this last and Parse insists on it, which is how a file cut short is told from a
// whole one.
const char kTrailer[] = "; end";

// The maps of keys and values are indexed by this form, so lookups ignore case, while the spelling
// to show is stored beside it. An insert or lookup that skipped the folding would miss existing
// entries or add a second one.
QString CaseFolded(const QString& s) { return s.toCaseFolded(); }

// ---- text escapes ---------------------------------------------------------

bool NeedsCodeEscape(const QString& s, qsizetype i)
{
    // True for control characters and for half of a surrogate pair standing alone, which UTF-8
    // cannot carry. The pair D83D DE00 passes as it is; D83D followed by a plain letter is written
    // as a code, so the text comes back unchanged.
    const char16_t c = s[i].unicode();
    if (c < 0x20 || c == 0x7F) return true;
    if (QChar::isHighSurrogate(c)) return !(i + 1 < s.size() && s[i + 1].isLowSurrogate());
    if (QChar::isLowSurrogate(c)) return !(i > 0 && s[i - 1].isHighSurrogate());
    return false;
}

// Padded to four digits because the reader takes exactly four: '%' is 0x25 and becomes 0025.
QString Hex4(char16_t c) { return QStringLiteral("%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')); }

// Line breaks must not reach the file raw, since Parse splits it into lines before it looks at
// quotes. Cursor::Quoted undoes each escape made here, so a new one has to be added in both
// places.
QString QuoteText(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\\') out += QStringLiteral("\\\\");
        else if (c == u'"') out += QStringLiteral("\\\"");
        else if (c == u'\n') out += QStringLiteral("\\n");
        else if (c == u'\r') out += QStringLiteral("\\r");
        else if (c == u'\t') out += QStringLiteral("\\t");
        else if (NeedsCodeEscape(s, i)) out += QStringLiteral("\\u") + Hex4(c.unicode());
        else out += c;
    }
    return out + u'"';
}

// Key paths stay readable: only '%', brackets and unprintable characters are
// written as %uXXXX.
QString EscapePath(const QString& s)
{
    // The backslash stays as it is because it separates the names of a path and cannot be part of
    // one. The name A%B is written A%u0025B.
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'%' || c == u'[' || c == u']' || NeedsCodeEscape(s, i))
            out += QStringLiteral("%u") + Hex4(c.unicode());
        else out += c;
    }
    return out;
}

// A reader over one line that moves forward as pieces match. It keeps a reference to the string,
// so the string must outlive it. Eat and EatWord leave the position alone when they fail; Quoted
// and Number may have moved on by then, so a caller gives the line up after their failure.
class Cursor {
public:
    explicit Cursor(const QString& s) : s_(s) {}
    bool AtEnd() const { return i_ >= s_.size(); }
    QChar Peek() const { return AtEnd() ? QChar() : s_[i_]; }
    bool Eat(QChar c)
    {
        // Peek gives a null character at the end, which would equal a null character being looked
        // for; the AtEnd test keeps that from counting as a match and pushing the position past
        // the end.
        if (Peek() != c || AtEnd()) return false;
        ++i_;
        return true;
    }
    bool EatWord(QStringView w)
    {
        if (QStringView(s_).mid(i_).startsWith(w)) {
            i_ += w.size();
            return true;
        }
        return false;
    }
    bool Hex(int digits, char16_t& out)
    {
        if (i_ + digits > s_.size()) return false;
        bool ok = false;
        const uint v = QStringView(s_).mid(i_, digits).toUInt(&ok, 16);
        if (!ok) return false;
        // The number conversion accepts more than plain digits, a leading 0x for one, so each
        // character is checked as well. 0x1F is refused here although it converts.
        for (int k = 0; k < digits; ++k)
            if (!isxdigit(s_[i_ + k].toLatin1())) return false;
        out = static_cast<char16_t>(v);
        i_ += digits;
        return true;
    }
    bool Quoted(QString& out)
    {
        out.clear();
        if (!Eat(u'"')) return false;
        // Running out of text before the closing quote is a failure, as is a backslash at the very
        // end or before an unknown letter. Text after the closing quote is left for the caller to
        // judge.
        while (!AtEnd()) {
            const QChar c = s_[i_++];
            if (c == u'"') return true;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (AtEnd()) return false;
            const QChar e = s_[i_++];
            char16_t code = 0;
            switch (e.unicode()) {
            case u'\\': out += u'\\'; break;
            case u'"': out += u'"'; break;
            case u'n': out += u'\n'; break;
            case u'r': out += u'\r'; break;
            case u't': out += u'\t'; break;
            case u'u':
                if (!Hex(4, code)) return false;
                out += QChar(code);
                break;
            default: return false;
            }
        }
        return false;
    }
    // Digits up to a separator; false when there are none or too many.
    bool Number(int maxDigits, quint64& out)
    {
        // The run of digits is measured before it is converted, so a number that is too long is
        // refused rather than cut: with maxDigits 8, 0000000a gives 10 and nine digits give false.
        // Fewer digits than the writer uses are accepted.
        const qsizetype start = i_;
        while (!AtEnd() && isxdigit(Peek().toLatin1())) ++i_;
        const qsizetype n = i_ - start;
        if (n == 0 || n > maxDigits) return false;
        bool ok = false;
        out = QStringView(s_).mid(start, n).toULongLong(&ok, 16);
        return ok;
    }

private:
    const QString& s_;
    qsizetype i_ = 0;
};

// Reverses EscapePath and is strict about it: a '%' must be followed by u and four hex digits, and
// a raw bracket is refused because the writer would have escaped it.
bool UnescapePath(const QString& s, QString& out)
{
    out.clear();
    Cursor c(s);
    while (!c.AtEnd()) {
        if (c.Eat(u'%')) {
            char16_t code = 0;
            if (!c.Eat(u'u') || !c.Hex(4, code)) return false;
            out += QChar(code);
        } else {
            const QChar ch = c.Peek();
            if (ch == u'[' || ch == u']') return false;
            out += ch;
            c.Eat(ch);
        }
    }
    return true;
}

QString TypeTag(RegType t)
{
    switch (t) {
    case RegType::Sz: return QStringLiteral("sz");
    case RegType::ExpandSz: return QStringLiteral("expand_sz");
    case RegType::Binary: return QStringLiteral("hex");
    case RegType::Dword: return QStringLiteral("dword");
    case RegType::MultiSz: return QStringLiteral("multi_sz");
    case RegType::Qword: return QStringLiteral("qword");
    }
    return QString();
}

// Writes the part after the '=' in the form ParseValue reads. A dword 10 becomes dword:0000000a,
// the bytes 01 FF become hex:01,ff, and an empty list or byte array leaves nothing after the
// colon.
QString ValueText(const RegValue& v)
{
    QString out = TypeTag(v.type) + u':';
    switch (v.type) {
    case RegType::Dword:
        out += QStringLiteral("%1").arg(static_cast<quint32>(v.number), 8, 16, QLatin1Char('0'));
        break;
    case RegType::Qword: out += QStringLiteral("%1").arg(v.number, 16, 16, QLatin1Char('0')); break;
    case RegType::Sz:
    case RegType::ExpandSz: out += QuoteText(v.text); break;
    case RegType::MultiSz:
        for (qsizetype i = 0; i < v.list.size(); ++i)
            out += (i ? QStringLiteral(",") : QString()) + QuoteText(v.list[i]);
        break;
    case RegType::Binary: {
        static constexpr char16_t kDigits[] = u"0123456789abcdef";
        out.reserve(out.size() + 3 * v.bytes.size());
        for (qsizetype i = 0; i < v.bytes.size(); ++i) {
            // Plain char may be signed, and a byte such as 0xFF would then shift to a negative
            // index into the digits.
            const auto b = static_cast<unsigned char>(v.bytes[i]);
            if (i) out += u',';
            out += QChar(kDigits[b >> 4]);
            out += QChar(kDigits[b & 15]);
        }
        break;
    }
    }
    return out;
}

// Expects a new RegValue, since list items and bytes are appended to what is there. It may return
// true with text left on the line, so Parse also checks AtEnd.
bool ParseValue(Cursor& c, RegValue& v)
{
    if (c.EatWord(u"dword:")) {
        v.type = RegType::Dword;
        return c.Number(8, v.number);
    }
    if (c.EatWord(u"qword:")) {
        v.type = RegType::Qword;
        return c.Number(16, v.number);
    }
    if (c.EatWord(u"sz:")) {
        v.type = RegType::Sz;
        return c.Quoted(v.text);
    }
    if (c.EatWord(u"expand_sz:")) {
        v.type = RegType::ExpandSz;
        return c.Quoted(v.text);
    }
    if (c.EatWord(u"multi_sz:")) {
        v.type = RegType::MultiSz;
        // Nothing after the colon is an empty list, while a list holding one empty string is
        // written as a pair of quotes; this test keeps the two apart. A comma must be followed by
        // another item.
        if (c.AtEnd()) return true;
        do {
            QString item;
            if (!c.Quoted(item)) return false;
            v.list.append(item);
        } while (c.Eat(u','));
        return true;
    }
    if (c.EatWord(u"hex:")) {
        v.type = RegType::Binary;
        if (c.AtEnd()) return true;
        do {
            char16_t b = 0;
            if (!c.Hex(2, b)) return false;
            v.bytes.append(static_cast<char>(b));
        } while (c.Eat(u','));
        return true;
    }
    return false;
}

// ---- files ----------------------------------------------------------------

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileId&) const = default;
};

FileId IdOf(const struct stat& st)
{
    // Seconds and nanoseconds are joined into one number, 2 s and 5 ns giving 2000000005, so that
    // two writes within the same second still differ.
    return FileId{st.st_dev, st.st_ino, st.st_size,
                  static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

struct CacheEntry {
    FileId id;
    CRegistryTree tree;
};

// Guards gCache, which is keyed by the file's path. Trees are copied in and out under the lock, so
// a caller may edit its copy without touching the cached one.
std::mutex gCacheLock;
std::map<QString, CacheEntry> gCache;
std::mutex gHookLock;
std::function<void()> gBeforeRename;

// Reads up to `limit` bytes: enough to tell that a file is too large
// without taking it all into memory.
bool ReadAll(int fd, QByteArray& out, qsizetype limit)
{
    out.clear();
    char buf[65536];
    // A file longer than the limit ends the loop with exactly `limit` bytes and still returns
    // true; the caller sees from the size that it was too long. A read broken off by a signal is
    // repeated.
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buf,
                                 static_cast<size_t>(std::min<qsizetype>(qsizetype(sizeof buf), limit - out.size())));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buf, n);
    }
    return true;
}

// write may take fewer bytes than it was given, so the rest is offered again until none is left.
// False leaves a partly written file, which Modify removes.
bool WriteAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// The store's advisory lock, on a file beside it (the store itself is replaced
// by every write, so it cannot carry the lock).
class FileLock {
public:
    FileLock(const QString& file, int op)
    {
        const QByteArray path = QFile::encodeName(file + QStringLiteral(".lock"));
        // The folder is not created here: without it the open fails with ENOENT, which Remove
        // takes to mean that nothing was stored. O_CLOEXEC matters because a program started
        // meanwhile would otherwise inherit the descriptor and keep the lock held after this
        // object is gone.
        fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        // Waits until the lock is free. As each object opens the file anew, the lock also holds
        // between two threads of one process, and a thread that takes it twice waits for itself.
        while (::flock(fd_, op) != 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    ~FileLock()
    {
        if (fd_ >= 0) ::close(fd_); // closing releases the flock
    }
    bool Ok() const { return fd_ >= 0; }
    int Error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

std::mutex gDamageReporterLock;
std::function<void(const CQVException&)> gDamageReporter;

void ReportDamaged(const QString& file, const QString& setAside)
{
    CQVXRegistryDamaged e(2, 0, __LINE__, file.toStdU16String(), setAside.toStdU16String());
    // The reporter is copied under the mutex and called outside it, so it may itself call
    // SetDamageReporter without a deadlock. With none set, the exception's own Report is used.
    std::function<void(const CQVException&)> reporter;
    {
        std::lock_guard lock(gDamageReporterLock);
        reporter = gDamageReporter;
    }
    if (reporter) reporter(e);
    else e.Report();
}

} // namespace

// ---- RegValue ---------------------------------------------------------------

RegValue RegValue::Dword(quint32 v)
{
    // This maker and the ones below fill the type and the one field that goes with it; the other
    // fields stay at their defaults and are not looked at for that type.
    RegValue r;
    r.type = RegType::Dword;
    r.number = v;
    return r;
}
RegValue RegValue::Qword(quint64 v)
{
    RegValue r;
    r.type = RegType::Qword;
    r.number = v;
    return r;
}
RegValue RegValue::Sz(const QString& s)
{
    RegValue r;
    r.type = RegType::Sz;
    r.text = s;
    return r;
}
RegValue RegValue::ExpandSz(const QString& s)
{
    RegValue r;
    r.type = RegType::ExpandSz;
    r.text = s;
    return r;
}
RegValue RegValue::MultiSz(const QStringList& l)
{
    RegValue r;
    r.type = RegType::MultiSz;
    r.list = l;
    return r;
}
RegValue RegValue::Binary(const QByteArray& b)
{
    RegValue r;
    r.type = RegType::Binary;
    r.bytes = b;
    return r;
}

// Compares the type first and then only the field that type uses. Dwords compare by their low 32
// bits, the same part that ValueText writes, so 0x100000001 and 1 are equal as dwords but not as
// qwords.
bool RegValue::operator==(const RegValue& o) const
{
    if (type != o.type) return false;
    switch (type) {
    case RegType::Dword: return static_cast<quint32>(number) == static_cast<quint32>(o.number);
    case RegType::Qword: return number == o.number;
    case RegType::Sz:
    case RegType::ExpandSz: return text == o.text;
    case RegType::MultiSz: return list == o.list;
    case RegType::Binary: return bytes == o.bytes;
    }
    return false;
}

// ---- CRegistryTree ------------------------------------------------------------

QString CRegistryTree::NormalizePath(const QString& path) { return path.split(u'\\', Qt::SkipEmptyParts).join(u'\\'); }

namespace {

// CreateKey and Parse share this test, so a key that can be created can also be read back. An
// empty path fails, because the root is not a key to create.
bool WithinLimits(const QStringList& parts)
{
    if (parts.isEmpty() || parts.size() > CRegistryTree::kMaxDepth) return false;
    for (const QString& p : parts)
        if (p.size() > CRegistryTree::kMaxNameLength) return false;
    return true;
}

} // namespace

// Gives the index of the node, or -1 for a missing key and for an empty path alike. The root is
// node 0 and is never returned, which is why callers test for an index above 0.
int CRegistryTree::Find(const QString& path) const
{
    const QStringList parts = path.split(u'\\', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return -1;
    int node = 0;
    for (const QString& p : parts) {
        const auto it = nodes_[node].children.constFind(CaseFolded(p));
        if (it == nodes_[node].children.constEnd()) return -1;
        node = *it;
    }
    return node;
}

// Walks from the root and adds what is missing: for Software\App in an empty tree it appends nodes
// 1 and 2 and returns 2. Limits are not checked here, so the caller runs WithinLimits first.
int CRegistryTree::FindOrCreate(const QStringList& parts)
{
    int node = 0;
    for (const QString& p : parts) {
        const QString folded = CaseFolded(p);
        const auto it = nodes_[node].children.constFind(folded);
        if (it != nodes_[node].children.constEnd()) {
            node = *it; // an existing key keeps the spelling it was created with
            continue;
        }
        const int child = static_cast<int>(nodes_.size());
        // Appending may move the whole vector, so links between nodes are indexes and nodes_[node]
        // is looked up again afterwards. A reference to a node kept across this line would dangle.
        nodes_.push_back(Node{p, {}, {}});
        nodes_[node].children.insert(folded, child);
        node = child;
    }
    return node;
}

// Rebuilds the vector from the nodes that can be reached from the root, which drops a subtree that
// DeleteKey has unlinked. Indexes change: with A at 1, A\B at 2 and C at 3, deleting A moves C to
// 1. An index taken before this call must not be used after it.
void CRegistryTree::Compact()
{
    std::vector<Node> kept;
    kept.reserve(nodes_.size());
    kept.push_back(Node{QString(), {}, nodes_[0].values});
    // (old index, new index of its parent, folded name), children in order.
    struct Item {
        int old;
        int parent;
        QString folded;
    };
    std::vector<Item> todo;
    for (auto it = nodes_[0].children.constBegin(); it != nodes_[0].children.constEnd(); ++it)
        todo.push_back({*it, 0, it.key()});
    for (std::size_t i = 0; i < todo.size(); ++i) {
        const Item item = todo[i];
        const int index = static_cast<int>(kept.size());
        kept.push_back(Node{nodes_[item.old].name, {}, nodes_[item.old].values});
        kept[item.parent].children.insert(item.folded, index);
        const Node& old = nodes_[item.old];
        for (auto it = old.children.constBegin(); it != old.children.constEnd(); ++it)
            todo.push_back({*it, index, it.key()});
    }
    nodes_ = std::move(kept);
}

bool CRegistryTree::HasKey(const QString& path) const { return Find(path) > 0; }

bool CRegistryTree::CreateKey(const QString& path)
{
    const QStringList parts = path.split(u'\\', Qt::SkipEmptyParts);
    if (!WithinLimits(parts)) return false;
    FindOrCreate(parts);
    return true;
}

// Unlinks the key from its parent and leaves the rest to Compact, so all its subkeys and values go
// with it. A missing key or an empty path changes nothing and returns false.
bool CRegistryTree::DeleteKey(const QString& path)
{
    const QStringList parts = path.split(u'\\', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return false;
    int parent = 0;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const auto it = nodes_[parent].children.constFind(CaseFolded(parts[i]));
        if (it == nodes_[parent].children.constEnd()) return false;
        parent = *it;
    }
    if (nodes_[parent].children.remove(CaseFolded(parts.back())) == 0) return false;
    Compact();
    return true;
}

QStringList CRegistryTree::SubKeyNames(const QString& path) const
{
    // The root needs its own case because Find answers -1 for an empty path. A missing key gives
    // an empty list, just as a key without subkeys does.
    const int node = NormalizePath(path).isEmpty() ? 0 : Find(path);
    QStringList out;
    if (node < 0) return out;
    for (const int child : nodes_[node].children) out.append(nodes_[child].name);
    return out;
}

QStringList CRegistryTree::ValueNames(const QString& path) const
{
    QStringList out;
    const int node = Find(path);
    if (node <= 0) return out;
    for (const auto& v : nodes_[node].values) out.append(v.first);
    return out;
}

bool CRegistryTree::GetValue(const QString& path, const QString& name, RegValue* out) const
{
    const int node = Find(path);
    if (node <= 0) return false;
    const auto v = nodes_[node].values.constFind(CaseFolded(name));
    if (v == nodes_[node].values.constEnd()) return false;
    // `out` may be null, which makes the call a test of whether the value exists. It is left
    // untouched when the value is not found.
    if (out) *out = v->second;
    return true;
}

bool CRegistryTree::SetValue(const QString& path, const QString& name, const RegValue& value)
{
    // The key has to exist already; it is not created here. True is returned even when the same
    // value was there before, so Modify writes the file again.
    const int node = Find(path);
    if (node <= 0) return false;
    auto& values = nodes_[node].values;
    const QString folded = CaseFolded(name);
    auto v = values.find(folded);
    if (v == values.end()) values.insert(folded, {name, value});
    else v->second = value; // the name keeps its first spelling
    return true;
}

bool CRegistryTree::DeleteValue(const QString& path, const QString& name)
{
    const int node = Find(path);
    if (node <= 0) return false;
    return nodes_[node].values.remove(CaseFolded(name)) > 0;
}

QByteArray CRegistryTree::Serialize(const QString& rootName) const
{
    QString out = QString::fromLatin1(kHeader) + QStringLiteral(": ") + rootName + u'\n';
    out += QStringLiteral(
        "; Each value reads \"name\"=type:data, the types being dword, qword, sz, expand_sz, multi_sz and hex.\n");
    // Depth first, subkeys in order of their folded names; each node's path
    // is its parent's plus its own name, so the walk stays linear in the
    // number of keys (a path is built only for a key that is written).
    struct Item {
        int node;
        int depth;
    };
    std::vector<Item> stack;
    std::vector<int> pathNodes; // the nodes of the current path, by depth
    const Node& root = nodes_.front();
    // Pushed from last to first, because the stack hands back the last one pushed; the keys come
    // out in their folded order and the same tree gives the same text.
    for (auto it = root.children.constEnd(); it != root.children.constBegin();) stack.push_back({*--it, 1});
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        // Cuts the path back to the parent of this node. After A\B\C at depth 3, a sibling D of B
        // comes at depth 2: one entry, A, is kept and D is added.
        pathNodes.resize(static_cast<std::size_t>(item.depth - 1));
        pathNodes.push_back(item.node);
        const Node& n = nodes_[item.node];
        // A key that has subkeys but no values gets no line of its own, since Parse creates it
        // again on the way to its subkeys. An empty key without subkeys is written, or it would be
        // lost.
        if (!n.values.isEmpty() || n.children.isEmpty()) {
            QString path;
            for (std::size_t d = 0; d < pathNodes.size(); ++d) {
                if (d) path += u'\\';
                path += nodes_[pathNodes[d]].name;
            }
            out += QStringLiteral("\n[") + EscapePath(path) + QStringLiteral("]\n");
            // The value with the empty name is written as a bare @. A value really named @ is
            // written in quotes, so the two do not collide.
            for (const auto& v : n.values)
                out += (v.first.isEmpty() ? QStringLiteral("@") : QuoteText(v.first)) + u'=' + ValueText(v.second) +
                       u'\n';
        }
        for (auto it = n.children.constEnd(); it != n.children.constBegin();) stack.push_back({*--it, item.depth + 1});
    }
    out += u'\n' + QString::fromLatin1(kTrailer) + u'\n';
    return out.toUtf8();
}

// Builds a tree of its own and moves it to `out` only when the whole text is good, so a failure
// leaves `out` as it was. `faultLine` gets the line that was refused, counted from 1, or 0 when
// the size or the UTF-8 encoding is at fault. `out` and `faultLine` may both be null.
bool CRegistryTree::Parse(const QByteArray& text, CRegistryTree* out, int* faultLine)
{
    CRegistryTree tree;
    int lineNo = 0;
    auto fail = [&](int n) {
        if (faultLine) *faultLine = n;
        return false;
    };
    if (text.size() > kMaxStoreBytes) return fail(0);
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString all = decode(text);
    if (decode.hasError()) return fail(0);
    const QStringList lines = all.split(u'\n');
    // No key has been named yet; a value line that comes before the first bracketed path is
    // refused.
    int current = -1;
    bool sawTrailer = false;
    for (QString line : lines) {
        ++lineNo;
        if (line.endsWith(u'\r')) line.chop(1);
        // After the end mark only blank lines may follow. The final line break yields one when the
        // text is split, so it has to be allowed.
        if (sawTrailer) {
            if (!line.trimmed().isEmpty()) return fail(lineNo);
            continue;
        }
        // The header must be the very first line, so an empty file counts as damaged, unlike a
        // missing file, which Load reads as an empty tree.
        if (lineNo == 1) {
            if (!line.startsWith(QLatin1String(kHeader))) return fail(1);
            continue;
        }
        if (line.trimmed().isEmpty()) continue;
        // Has to come before the comment test below: the end mark starts with a semicolon too and
        // would be skipped as a comment.
        if (line == QLatin1String(kTrailer)) {
            sawTrailer = true;
            continue;
        }
        if (line.startsWith(u';')) continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']')) return fail(lineNo);
            QString path;
            if (!UnescapePath(line.mid(1, line.size() - 2), path)) return fail(lineNo);
            const QStringList parts = path.split(u'\\', Qt::SkipEmptyParts);
            // Deeper or longer than the registry allows: written by something else.
            if (!WithinLimits(parts)) return fail(lineNo);
            current = tree.FindOrCreate(parts);
            continue;
        }
        if (current < 0) return fail(lineNo);
        Cursor c(line);
        QString name;
        // The @ leaves `name` empty, which is the name Serialize wrote it for.
        if (!c.Eat(u'@') && !c.Quoted(name)) return fail(lineNo);
        if (!c.Eat(u'=')) return fail(lineNo);
        RegValue v;
        if (!ParseValue(c, v) || !c.AtEnd()) return fail(lineNo);
        auto& values = tree.nodes_[static_cast<std::size_t>(current)].values;
        const QString folded = CaseFolded(name);
        // When a name comes twice under one key, in whatever case, the later value wins and the
        // first spelling stays.
        auto it = values.find(folded);
        if (it == values.end()) values.insert(folded, {name, v});
        else it->second = v;
    }
    if (!sawTrailer) return fail(lineNo);
    if (out) *out = std::move(tree);
    return true;
}

// ---- CRegistryStore -----------------------------------------------------------

QString CRegistryStore::RootName(RegRoot root)
{
    switch (root) {
    case RegRoot::CurrentUser: return QStringLiteral("HKEY_CURRENT_USER");
    case RegRoot::LocalMachine: return QStringLiteral("HKEY_LOCAL_MACHINE");
    case RegRoot::Users: return QStringLiteral("HKEY_USERS");
    }
    return QString();
}

QString CRegistryStore::FileFor(RegRoot root)
{
    QString folder;
    if (root == RegRoot::LocalMachine) {
        // The first absolute folder in the list is used and the others are not searched: with
        // rel:/etc/a:/etc/b the store is under /etc/a. Relative entries are skipped.
        const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
        for (const QString& d : dirs.split(u':', Qt::SkipEmptyParts)) {
            if (QDir::isAbsolutePath(d)) {
                folder = d;
                break;
            }
        }
        if (folder.isEmpty()) folder = QStringLiteral("/etc/xdg");
    } else {
        folder = qEnvironmentVariable("XDG_CONFIG_HOME");
        // An unset variable reads as an empty string, which is not absolute either, so it ends in
        // the home folder's .config as a relative one does. Both the user root and HKEY_USERS live
        // there.
        if (!QDir::isAbsolutePath(folder)) folder = QDir::homePath() + QStringLiteral("/.config");
    }
    return folder + QStringLiteral("/zephyrolancia/registry/") + RootName(root) + QStringLiteral(".txt");
}

void CRegistryStore::SetDamageReporter(std::function<void(const CQVException&)> reporter)
{
    std::lock_guard lock(gDamageReporterLock);
    gDamageReporter = std::move(reporter);
}

// The hook runs inside Modify, once the new file is complete and before it takes the old one's
// place. The file lock is held then, so a hook that modifies the same store would wait without
// end.
void CRegistryStore::SetBeforeRenameHook(std::function<void()> hook)
{
    std::lock_guard lock(gHookLock);
    gBeforeRename = std::move(hook);
}

// Reads and parses the file. A damaged one is renamed aside (the caller holds
// the exclusive lock) and reads as empty.
bool CRegistryStore::Load(CRegistryTree& out, int& error, QString* setAside) const
{
    out = CRegistryTree();
    const QByteArray path = QFile::encodeName(file_);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A store that was never written is not an error: it reads as an empty tree.
        if (errno == ENOENT) return true;
        error = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
        ::close(fd);
        return false;
    }
    // Taken from the open descriptor before reading, so it describes the file whose bytes are read
    // even if a writer renames a new one into place meanwhile. The cache then holds the old
    // identity and the next Load reads again.
    const FileId id = IdOf(st);
    {
        std::lock_guard lock(gCacheLock);
        auto it = gCache.find(file_);
        if (it != gCache.end() && it->second.id == id) {
            ::close(fd);
            out = it->second.tree;
            return true;
        }
    }
    QByteArray data;
    // One byte past the limit is enough for Parse to refuse the file as damaged.
    const bool ok = ReadAll(fd, data, CRegistryTree::kMaxStoreBytes + 1);
    ::close(fd);
    if (!ok) {
        error = errno ? errno : EIO;
        return false;
    }
    if (CRegistryTree::Parse(data, &out, nullptr)) {
        std::lock_guard lock(gCacheLock);
        gCache[file_] = CacheEntry{id, out};
        return true;
    }
    out = CRegistryTree();
    // A reader without the lock passes null and gets false with `error` unchanged; that is how
    // Read tells damage from a failed system call. The file is not moved in this case.
    if (!setAside) return false;
    const QString base = file_ + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    // Two damaged files within the same second would get the same name, and rename would replace
    // the first without a word. The second gets ~2 at the end, the next ~3.
    for (int n = 2; QFileInfo::exists(target); ++n) target = base + u'~' + QString::number(n);
    if (::rename(path.constData(), QFile::encodeName(target).constData()) != 0) {
        error = errno;
        return false;
    }
    *setAside = target;
    return true;
}

bool CRegistryStore::Read(CRegistryTree& out, int* error) const
{
    int err = 0;
    // Writers replace the file atomically, so a plain read sees a whole file.
    if (Load(out, err, nullptr)) return true;
    // A code here means that the file could not be opened or read, which taking the lock would not
    // change. Zero means that it was read and did not parse.
    if (err != 0) {
        if (error) *error = err;
        return false;
    }
    // Damaged: set it aside under the lock, unless a writer mended it first.
    QString setAside;
    {
        // The file is loaded again once the lock is held. If a writer has put a good one in place
        // by then, `setAside` stays empty, the good file is kept and nothing is reported.
        FileLock lock(file_, LOCK_EX);
        if (!lock.Ok()) {
            if (error) *error = lock.Error();
            return false;
        }
        if (!Load(out, err, &setAside)) {
            if (error) *error = err;
            return false;
        }
    }
    // Reported only after the lock is released, so a reporter that itself uses the store does not
    // wait on this call.
    if (!setAside.isEmpty()) ReportDamaged(file_, setAside);
    return true;
}

// `edit` returns whether it changed the tree; on false nothing is written and Modify still returns
// true. A caller that needs to know whether its edit found its target must keep that in a variable
// of its own, as CRegistryKey does with `found`.
bool CRegistryStore::Modify(const std::function<bool(CRegistryTree&)>& edit, int* error) const
{
    int err = 0;
    QString setAside;
    bool written = false;
    {
        // Comes before the lock because the lock file lies in the same folder.
        if (!QDir().mkpath(QFileInfo(file_).absolutePath())) {
            if (error) *error = errno ? errno : EACCES;
            return false;
        }
        FileLock lock(file_, LOCK_EX);
        if (!lock.Ok()) {
            if (error) *error = lock.Error();
            return false;
        }
        CRegistryTree tree;
        // Loaded under the lock, so the edit starts from the latest stored state and two writers
        // cannot undo each other's changes.
        if (!Load(tree, err, &setAside)) {
            if (error) *error = err;
            return false;
        }
        const bool changed = edit(tree);
        const QByteArray data = changed ? tree.Serialize(rootName_) : QByteArray();
        if (changed && data.size() > CRegistryTree::kMaxStoreBytes) {
            // It could not be read back: refuse the change, keep the old file.
            err = EFBIG;
        } else if (changed) {
            const QByteArray target = QFile::encodeName(file_);
            // Lies beside the store because rename replaces a file in one step only within one
            // file system. The fixed name is enough while the lock is held, and O_TRUNC clears
            // what an interrupted write left behind.
            const QByteArray temp = target + ".new";
            const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            bool ok = fd >= 0;
            // The data is forced to disk before the rename; otherwise a power cut could leave the
            // store's name on a file whose contents were never written.
            if (ok) ok = WriteAll(fd, data) && ::fsync(fd) == 0;
            if (!ok) err = errno ? errno : EIO;
            // A failed close can be the first news of a failed write, so it counts as one. An
            // earlier error is kept and not overwritten.
            if (fd >= 0 && ::close(fd) != 0 && ok) {
                ok = false;
                err = errno;
            }
            if (ok) {
                std::function<void()> hook;
                {
                    std::lock_guard hl(gHookLock);
                    hook = gBeforeRename;
                }
                if (hook) hook();
                if (::rename(temp.constData(), target.constData()) != 0) {
                    ok = false;
                    err = errno;
                }
            }
            if (!ok) {
                ::unlink(temp.constData());
            } else {
                // Syncing the folder makes the rename itself last through a power cut. A failure
                // is ignored, since the new file is already in place for every reader.
                const QByteArray dir = QFile::encodeName(QFileInfo(file_).absolutePath());
                const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (dfd >= 0) {
                    ::fsync(dfd);
                    ::close(dfd);
                }
                struct stat st {};
                // Still under the file lock, so the identity belongs to the file just written; the
                // next Load finds the tree in the cache and does not parse it.
                if (::stat(target.constData(), &st) == 0) {
                    std::lock_guard cl(gCacheLock);
                    gCache[file_] = CacheEntry{IdOf(st), tree};
                }
                written = true;
            }
        } else {
            written = true; // nothing to write
        }
    }
    // Also reached when the edit changed nothing or the write failed, as the damaged file has been
    // moved aside by then in any case.
    if (!setAside.isEmpty()) ReportDamaged(file_, setAside);
    if (!written && error) *error = err;
    return written;
}

bool CRegistryStore::Remove(int* error) const
{
    // Deletes the store with its half-written and damaged copies under the lock. An error on one
    // file does not stop the others from going, and the last error is the one returned.
    const QFileInfo info(file_);
    const QString folder = info.absolutePath();
    int err = 0;
    {
        FileLock lock(file_, LOCK_EX);
        if (!lock.Ok()) {
            // No folder: nothing was ever stored.
            if (lock.Error() == ENOENT) return true;
            if (error) *error = lock.Error();
            return false;
        }
        const QString name = info.fileName();
        const QStringList names = QDir(folder).entryList(
            {name, name + QStringLiteral(".new"), name + QStringLiteral(".damaged-*")},
            QDir::Files | QDir::System | QDir::Hidden);
        for (const QString& n : names)
            if (::unlink(QFile::encodeName(folder + u'/' + n).constData()) != 0 && errno != ENOENT) err = errno;
        {
            std::lock_guard cl(gCacheLock);
            // Dropped even when a deletion failed; the next Load then simply reads the file again.
            gCache.erase(file_);
        }
        // The lock file goes while it is held; a writer after this makes a new one.
        if (err == 0) ::unlink(QFile::encodeName(file_ + QStringLiteral(".lock")).constData());
    }
    if (err != 0) {
        if (error) *error = err;
        return false;
    }
    // The store's folder and the program's folder above it, while empty.
    const QString program = QFileInfo(folder).absolutePath();
    // rmdir refuses a folder that is not empty, so the store of another root in the same folder
    // keeps both folders. The name is checked so that only the program's own folder is tried above
    // it.
    if (::rmdir(QFile::encodeName(folder).constData()) == 0 &&
        QFileInfo(program).fileName() == QLatin1String("zephyrolancia"))
        ::rmdir(QFile::encodeName(program).constData());
    return true;
}

// ---- CRegistryKey ---------------------------------------------------------------

bool CRegistryKey::Open(RegRoot root, const QString& path, bool readOnly)
{
    // Cleared first, so a failed Open leaves the key closed even if it was open on another path
    // before.
    open_ = false;
    CRegistryTree tree;
    if (!CRegistryStore(root).Read(tree, &error_)) return false;
    const QString p = CRegistryTree::NormalizePath(path);
    // The empty path stands for the root, which can be opened although HasKey says false for it.
    if (!p.isEmpty() && !tree.HasKey(p)) {
        error_ = ENOENT;
        return false;
    }
    root_ = root;
    path_ = p;
    readOnly_ = readOnly;
    open_ = true;
    error_ = 0;
    return true;
}

bool CRegistryKey::Create(RegRoot root, const QString& path)
{
    open_ = false;
    const QString p = CRegistryTree::NormalizePath(path);
    if (p.isEmpty()) return Open(root, p, false);
    CRegistryTree probe;
    // A key that is there already is opened without taking the lock or writing. If the read fails,
    // the attempt goes on and Modify reports the reason.
    if (CRegistryStore(root).Read(probe, &error_) && probe.HasKey(p)) return Open(root, p, false);
    // If another process creates the key in between, CreateKey just finds it. A path beyond the
    // limits makes CreateKey return false: Modify then succeeds without writing, and the Open
    // below fails with ENOENT.
    if (!CRegistryStore(root).Modify([&](CRegistryTree& t) { return t.CreateKey(p); }, &error_)) return false;
    return Open(root, p, false);
}

bool CRegistryKey::OpenSubKey(const CRegistryKey& parent, const QString& name, bool readOnly)
{
    if (!parent.open_) {
        error_ = EBADF;
        return false;
    }
    // Under the root the joined path starts with a backslash, which Open's normalizing removes.
    return Open(parent.root_, parent.path_ + u'\\' + name, readOnly);
}

bool CRegistryKey::CreateSubKey(const CRegistryKey& parent, const QString& name)
{
    // A read-only parent is refused with EACCES even if the subkey exists, and a closed one with
    // EBADF.
    if (!parent.open_ || parent.readOnly_) {
        error_ = parent.open_ ? EACCES : EBADF;
        return false;
    }
    return Create(parent.root_, parent.path_ + u'\\' + name);
}

// Reads the store anew on each call, so changes by other processes are seen. `out` may be null to
// ask only whether the value exists. A success leaves error_ as it was, so error_ means something
// only after a false.
bool CRegistryKey::QueryValue(const QString& name, RegValue* out) const
{
    if (!open_) {
        error_ = EBADF;
        return false;
    }
    CRegistryTree tree;
    if (!Store().Read(tree, &error_)) return false;
    if (!tree.GetValue(path_, name, out)) {
        error_ = ENOENT;
        return false;
    }
    return true;
}

bool CRegistryKey::SetValue(const QString& name, const RegValue& value)
{
    if (!open_ || readOnly_) {
        error_ = open_ ? EACCES : EBADF;
        return false;
    }
    bool found = true;
    const bool ok = Store().Modify(
        [&](CRegistryTree& t) {
            found = t.HasKey(path_) || path_.isEmpty();
            return found && t.SetValue(path_, name, value);
        },
        &error_);
    if (ok && !found) error_ = ENOENT; // the key was deleted meanwhile
    return ok && found;
}

bool CRegistryKey::DeleteValue(const QString& name)
{
    if (!open_ || readOnly_) {
        error_ = open_ ? EACCES : EBADF;
        return false;
    }
    bool found = false;
    // The result goes both to Modify, which skips the write on false, and to `found`, from which a
    // missing value becomes ENOENT.
    const bool ok = Store().Modify([&](CRegistryTree& t) { return found = t.DeleteValue(path_, name); }, &error_);
    if (ok && !found) error_ = ENOENT;
    return ok && found;
}

QStringList CRegistryKey::ValueNames() const
{
    CRegistryTree tree;
    // An empty list stands for a closed key, a failed read and a key without values alike; only
    // the failed read sets error_.
    if (!open_ || !Store().Read(tree, &error_)) return {};
    return tree.ValueNames(path_);
}

QStringList CRegistryKey::SubKeyNames() const
{
    CRegistryTree tree;
    if (!open_ || !Store().Read(tree, &error_)) return {};
    return tree.SubKeyNames(path_);
}

bool CRegistryKey::DeleteSubKeyTree(const QString& name)
{
    if (!open_ || readOnly_) {
        error_ = open_ ? EACCES : EBADF;
        return false;
    }
    const QString sub = path_.isEmpty() ? name : path_ + u'\\' + name;
    bool found = false;
    const bool ok = Store().Modify([&](CRegistryTree& t) { return found = t.DeleteKey(sub); }, &error_);
    if (ok && !found) error_ = ENOENT;
    return ok && found;
}

namespace {
// Fetches the value and hands it over only if its type is in `types`; nothing is converted. A
// value of another type returns false and leaves both `out` and the key's error code untouched, so
// a dword asked for as a string looks different from a missing value, which sets ENOENT.
template <class T, class F>
bool QueryTyped(const CRegistryKey& key, const QString& name, std::initializer_list<RegType> types, T& out, F take)
{
    RegValue v;
    if (!key.QueryValue(name, &v)) return false;
    for (RegType t : types)
        if (v.type == t) {
            out = take(v);
            return true;
        }
    return false;
}
} // namespace

bool CRegistryKey::QueryDword(const QString& name, quint32& out) const
{
    return QueryTyped(*this, name, {RegType::Dword}, out,
                      [](const RegValue& v) { return static_cast<quint32>(v.number); });
}
// A stored dword is not widened: it has to be asked for with QueryDword.
bool CRegistryKey::QueryQword(const QString& name, quint64& out) const
{
    return QueryTyped(*this, name, {RegType::Qword}, out, [](const RegValue& v) { return v.number; });
}
bool CRegistryKey::QueryString(const QString& name, QString& out) const
{
    // Both string types are accepted, and the text comes back as stored, with variable names in an
    // ExpandSz not replaced.
    return QueryTyped(*this, name, {RegType::Sz, RegType::ExpandSz}, out, [](const RegValue& v) { return v.text; });
}
bool CRegistryKey::QueryBinary(const QString& name, QByteArray& out) const
{
    return QueryTyped(*this, name, {RegType::Binary}, out, [](const RegValue& v) { return v.bytes; });
}
bool CRegistryKey::QueryMultiString(const QString& name, QStringList& out) const
{
    return QueryTyped(*this, name, {RegType::MultiSz}, out, [](const RegValue& v) { return v.list; });
}
