/*
 * Gathers the preference reads and writes of a thread into one transaction on the registry stores.
 * The outermost CPrefRegistryScope of a thread holds a named mutex and owns the state; scopes
 * opened inside it share that state. A value's Write only queues an edit, which reaches the store
 * when Commit runs, at the latest as the outermost scope ends. Reads look at the queued edits
 * first, then at a snapshot of the store, so a thread sees its own pending changes.
 */
#include "framework/PrefValue.h"

#include <QtEndian>
#include <QtGlobal>

#include <atomic>

#include <cerrno>

#include "framework-core/ErrorLine.h"
#include "framework-core/FileExceptions.h"
#include "framework/Preferences.h"

CQVMutex& PrefsMutex()
{
    static CQVMutex mutex(QString::fromUtf16(kPrefsMutexName));
    return mutex;
}

CQVThreadMutex& PreferenceSetLock()
{
    static CQVThreadMutex lock;
    return lock;
}

// ---- CPrefRegistryScope -------------------------------------------------------------

struct CPrefRegistryScope::State {
    struct Snapshot {
        RegRoot root;
        CRegistryTree tree;
    };
    struct Edit {
        CPrefKey key;
        QString name;
        std::optional<RegValue> value; // nothing: delete the value
    };

    // Each root is read once and then served from its snapshot until Commit clears them. The
    // reference points into the vector, so it holds only until another root is added or the
    // snapshots are cleared.
    const CRegistryTree& TreeOf(RegRoot root)
    {
        for (const Snapshot& s : snapshots)
            if (s.root == root) return s.tree;
        Snapshot s{root, CRegistryTree()};
        // A store that cannot be read reads as empty: every value is missing.
        CRegistryStore(root).Read(s.tree);
        snapshots.push_back(std::move(s));
        return snapshots.back().tree;
    }

    std::vector<Snapshot> snapshots;
    // Kept in the order made, because the last edit of a value wins: Query searches from the back,
    // Commit applies from the front.
    std::vector<Edit> edits;
    std::vector<CQVException> reports;
    bool onPurpose = false;
    bool replaceNewerSet = false;
    std::optional<CPrefWriteFailure> failure;
};

namespace {

// Null while the thread has no scope open. It is set after the mutex is taken and cleared before
// the mutex is released.
thread_local CPrefRegistryScope* tlOutermost = nullptr;
// Whether a write into a newer build's set was held back (said once).
std::atomic<bool> gNewerSetKept{false};
// Whether a failed write of a save point was said (once a run: they come
// often and by themselves, and would say the same again and again).
std::atomic<bool> gFailureSaid{false};

bool SameKey(const CPrefKey& a, const CPrefKey& b)
{
    return a.root == b.root &&
           CRegistryTree::NormalizePath(a.path).compare(CRegistryTree::NormalizePath(b.path), Qt::CaseInsensitive) == 0;
}

} // namespace

// A nested scope takes no lock and only borrows the state pointer, so it must end before the
// outermost one does.
CPrefRegistryScope::CPrefRegistryScope()
{
    if (!tlOutermost) {
        PrefsMutex().Lock(CQVMutexBase::kInfinite, nullptr);
        tlOutermost = this;
        outermost_ = true;
        state_ = new State;
    } else {
        state_ = tlOutermost->state_;
    }
}

// The order matters. Commit still needs the state and the mutex, and the reports are moved out
// before the state goes. They are shown last, with the pointer cleared and the mutex free, so a
// scope opened while reporting starts afresh and a slow report holds up no other writer.
CPrefRegistryScope::~CPrefRegistryScope()
{
    if (!outermost_) return;
    Commit();
    std::vector<CQVException> reports = std::move(state_->reports);
    delete state_;
    tlOutermost = nullptr;
    PrefsMutex().Unlock();
    for (CQVException& e : reports) e.Report();
}

void CPrefRegistryScope::ReportWhenDone(const CQVException& e)
{
    if (tlOutermost) {
        tlOutermost->state_->reports.push_back(e);
        return;
    }
    CQVException copy(e);
    copy.Report();
}

CPrefRegistryScope* CPrefRegistryScope::Active() { return tlOutermost; }

// Applies to the whole outermost scope, even when called on a nested one. Agreement to replace a
// newer set sticks: a later call with false does not withdraw it.
void CPrefRegistryScope::SaveOnPurpose(bool replaceNewerSet)
{
    state_->onPurpose = true;
    state_->replaceNewerSet = state_->replaceNewerSet || replaceNewerSet;
}

std::optional<CPrefWriteFailure> CPrefRegistryScope::Failure() const { return state_->failure; }

// The newest matching edit decides. After a Set and then a Delete of one name the answer is false,
// even if the store still holds a value.
bool CPrefRegistryScope::Query(const CPrefKey& key, const QString& name, RegValue* out)
{
    for (auto it = state_->edits.rbegin(); it != state_->edits.rend(); ++it) {
        if (!SameKey(it->key, key) || it->name.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (!it->value) return false;
        if (out) *out = *it->value;
        return true;
    }
    return state_->TreeOf(key.root).GetValue(key.path, name, out);
}

void CPrefRegistryScope::Set(const CPrefKey& key, const QString& name, const RegValue& value)
{
    state_->edits.push_back(State::Edit{key, name, value});
}

void CPrefRegistryScope::Delete(const CPrefKey& key, const QString& name)
{
    state_->edits.push_back(State::Edit{key, name, std::nullopt});
}

namespace {

// The version a key's stored set names, or 0.
unsigned StoredPrefsVersion(const CRegistryTree& tree, const QString& path)
{
    // A value that is missing, of another type or not four bytes long counts as version 0, older
    // than any build's set. Bytes 07 00 00 00 give 7.
    RegValue v;
    if (!tree.GetValue(path, QStringLiteral("PrefsVersion"), &v) || v.type != RegType::Binary || v.bytes.size() != 4)
        return 0;
    return qFromLittleEndian<quint32>(v.bytes.constData());
}

} // namespace

// Takes the queue over first, so a second call writes only what was queued since; edits whose
// write fails are not queued again. A failing root makes the result false but does not stop the
// other roots.
bool CPrefRegistryScope::Commit()
{
    std::vector<State::Edit> edits;
    edits.swap(state_->edits);
    // A set that a newer build wrote stays as it is: running this build must
    // not cost the user the newer build's settings. Only a save the user made
    // on purpose and agreed to replace it with replaces it (and "SavePrefs",
    // which takes the newer set as this build's, a write of the whole set).
    // Never value by value: that would leave a mix that neither build wrote.
    const CQVPreferences* prefs = CQVPreferences::Current();
    // Without current preferences this is 0, which turns the newer-set check off.
    const unsigned ownVersion = prefs ? prefs->GetCurrentPrefsVersion() : 0;
    // Setting PrefsVersion marks a write of the whole set; deleting it does not.
    const auto writesVersion = [&](const CPrefKey& key) {
        for (const State::Edit& e : edits)
            if (SameKey(e.key, key) && e.value && e.name.compare(QStringLiteral("PrefsVersion"), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    const auto mayReplaceNewerSet = [&](const CPrefKey& key) {
        return state_->replaceNewerSet || (CQVPreferences::SavePrefsSwitch() && writesVersion(key));
    };
    // What was read may be out of date once written: read again when asked.
    state_->snapshots.clear();
    bool ok = true;
    for (RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine, RegRoot::Users}) {
        bool any = false;
        for (const State::Edit& e : edits) any = any || e.key.root == root;
        if (!any) continue;
        const CRegistryStore store(root);
        int error = 0;
        const bool written = store.Modify(
            [&](CRegistryTree& tree) {
                bool anyWritten = false;
                for (const State::Edit& e : edits) {
                    if (e.key.root != root) continue;
                    // With own version 5, a key whose set names 6 is held back, while one naming
                    // 5, 4 or nothing is written. The check is made per key, so edits to other
                    // keys of the root still go through.
                    if (ownVersion != 0 && StoredPrefsVersion(tree, e.key.path) > ownVersion &&
                        !mayReplaceNewerSet(e.key)) {
                        if (!gNewerSetKept.exchange(true))
                            WriteErrorLine(QStringLiteral("the settings in \"%1\" were written by a newer "
                                                          "version; this one changes nothing in them until the "
                                                          "user saves the preferences")
                                               .arg(store.File())
                                               .toStdString());
                        continue;
                    }
                    anyWritten = true;
                    if (e.value) {
                        tree.CreateKey(e.key.path);
                        tree.SetValue(e.key.path, e.name, *e.value);
                    } else {
                        tree.DeleteValue(e.key.path, e.name);
                    }
                }
                return anyWritten;
            },
            &error);
        if (!written) {
            ok = false;
            // EIO stands in when no error code came back, so a failure never carries 0. Only the
            // first failure is kept for Failure().
            const CPrefWriteFailure failure{store.File(), error ? error : EIO};
            if (!state_->failure) state_->failure = failure;
            // A save on purpose is not reported here; its caller can ask Failure(). That test
            // comes first so such a save does not use up the one report of the run.
            if (!state_->onPurpose && !gFailureSaid.exchange(true))
                ReportWhenDone(
                    CQVXPrefsNotSaved(2, 0, __LINE__, failure.file.toStdU16String(), SystemErrorText(failure.error)));
        }
    }
    return ok;
}

// ---- CPrefValue ------------------------------------------------------------------

namespace {

// The value stored under a name in the current preferences' own key.
std::optional<RegValue> PrefStoredUnder(const QString& name)
{
    CQVPreferences* store = CQVPreferences::Current();
    if (!store) return std::nullopt;
    // Opened before OpenKey, so finding the key and reading the value happen under one hold of the
    // mutex.
    CPrefRegistryScope scope;
    const std::optional<CPrefKey> key = store->OpenKey(QString());
    if (!key) return std::nullopt;
    RegValue v;
    if (!scope.Query(*key, name, &v)) return std::nullopt;
    return v;
}

} // namespace

// Registers while the derived value is not built yet, so Register cannot rely on its overrides.
// The owner must outlive the value, since the destructor calls it again.
CPrefValue::CPrefValue(QString name, std::uint16_t flags, CQVPreferences* owner)
    : name_(std::move(name)), flags_(flags), owner_(owner)
{
    if (owner_) owner_->Register(this);
}

CPrefValue::~CPrefValue()
{
    if (owner_) owner_->Unregister(this);
}

// Reads from the current preferences, not from owner_, so a detached copy reads the same stored
// value as its source.
std::optional<RegValue> CPrefValue::Stored() const { return PrefStoredUnder(name_); }

int CPrefValue::ReadBinary(QByteArray& out) const
{
    std::optional<RegValue> v = Stored();
    if (!v) return kMissing;
    if (v->type != RegType::Binary) return kInconsistent;
    out = std::move(v->bytes);
    return kLoaded;
}

// Save cuts a text at its first NUL, so a stored text containing one is taken as damaged. On any
// result but kLoaded, out is left alone.
int CPrefValue::ReadText(QString& out) const
{
    const std::optional<RegValue> v = Stored();
    if (!v) return kMissing;
    if (v->type != RegType::Sz && v->type != RegType::ExpandSz) return kInconsistent;
    if (v->text.contains(QChar(u'\0'))) return kInconsistent;
    out = v->text;
    return kLoaded;
}

// Inside a caller's scope the edit waits with the others; otherwise the local scope commits it on
// return. Without current preferences or a key the value is dropped silently.
void CPrefValue::Write(const RegValue& value) const
{
    CQVPreferences* store = CQVPreferences::Current();
    if (!store) return;
    CPrefRegistryScope scope;
    const std::optional<CPrefKey> key = store->OpenKey(QString());
    if (!key) return;
    scope.Set(*key, name_, value);
}

// An empty block counts as none here, whereas ReadBinary returns it as loaded.
std::optional<QByteArray> GetPrefBlock(const QString& name)
{
    std::optional<RegValue> v = PrefStoredUnder(name);
    if (!v || v->type != RegType::Binary || v->bytes.isEmpty()) return std::nullopt;
    return std::move(v->bytes);
}
