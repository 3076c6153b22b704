// One user setting: a typed value with a registry value name, a 16-bit flag
// word that puts it into groups, and a lock of its own, so that any thread may
// read and write it. The values belong to a preference store (Preferences.h),
// which constructs them, loads them at start-up and saves them group by group.
// This file holds the value base and the registry access every value shares.
#pragma once
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "framework-core/Exception.h"
#include "framework/Mutex.h"
#include "platform/RegistryStore.h"

class CQVPreferences;

// Where the preference values live: a key of one root of the settings store.
struct CPrefKey {
    RegRoot root = RegRoot::CurrentUser;
    QString path;
};

// The cross-process mutex that every running instance holds while it reads
// or writes preference values.
inline constexpr const char16_t kPrefsMutexName[] = u"Zephyrolancia-Preferences-5b0e7c21-93fa-4d6e-b814-2c9f60a7d3e5";
CQVMutex& PrefsMutex();
// The lock taken while the application's whole preference set is replaced.
CQVThreadMutex& PreferenceSetLock();

// The settings store could not be written. Arguments: the store's file and
// the system's reason.
QV_DECLARE_EXCEPTION(CQVXPrefsNotSaved, CQVXPreferences, 21384);

// A write of the settings store that failed: the store's file and the errno.
struct CPrefWriteFailure {
    QString file;
    int error = 0;
};

// Registry access of the preference values. Every Load and Save runs inside
// one; scopes nest per thread. The outermost scope holds the preferences mutex
// for its whole life, reads each root of the store once, and writes every
// change made inside it as one atomic replacement of the store when it ends,
// so a group of values is never half written nor mixed with another
// instance's group. A write that fails is said (CQVXPrefsNotSaved) once a run,
// unless the scope saves on purpose: then its caller says it, each time.
// Alerts raised inside are shown once the outermost scope has let the mutex
// go, so that no other instance waits for the user.
class CPrefRegistryScope {
public:
    CPrefRegistryScope();
    CPrefRegistryScope(const CPrefRegistryScope&) = delete;
    CPrefRegistryScope& operator=(const CPrefRegistryScope&) = delete;
    ~CPrefRegistryScope();

    // The calling thread's scope state; null outside any scope.
    static CPrefRegistryScope* Active();

    // Reads a value as it stands inside the scope (changes made in it first).
    bool Query(const CPrefKey& key, const QString& name, RegValue* out);
    // Queue a change for the end of the outermost scope.
    void Set(const CPrefKey& key, const QString& name, const RegValue& value);
    void Delete(const CPrefKey& key, const QString& name);
    // Writes the queued changes now (the outermost scope also does so when it
    // ends). False when the store could not be written.
    bool Commit();
    // Makes the writes of the outermost scope a save the user asked for: a
    // failure is left to the caller (Failure), and with `replaceNewerSet` the
    // writes may replace a set that a newer build wrote, which no other write
    // changes.
    void SaveOnPurpose(bool replaceNewerSet);
    // The first write of the scope that failed, if any.
    std::optional<CPrefWriteFailure> Failure() const;
    // Reports the exception (a copy) when the outermost scope has ended; at
    // once outside any scope.
    static void ReportWhenDone(const CQVException& e);

private:
    struct State;
    State* state_ = nullptr; // the thread's state; owned by the outermost scope
    bool outermost_ = false;
};

class CPrefValue {
public:
    // The guard every accessor holds: the value's own lock, infinite wait.
    class CMutexLock : public CQVMutexLock {
    public:
        explicit CMutexLock(const CPrefValue* value) : CQVMutexLock(value ? &value->lock_ : nullptr) {}
        ~CMutexLock() override = default;
    };

    // Load results.
    enum : int {
        kLoaded = 0,
        kInconsistent = 1, // read half-way, of another registry type, or a form that does not hold together
        kBadSize = 2,      // stored with the wrong size
        kMissing = 3,      // no key, no value, or (an array) an empty binary value
    };

    // Registers the value with its owner (appended to the owner's list) when
    // the owner is not null.
    CPrefValue(QString name, std::uint16_t flags, CQVPreferences* owner);
    CPrefValue(const CPrefValue&) = delete;
    CPrefValue& operator=(const CPrefValue&) = delete;
    // Removes the value from its owner's list.
    virtual ~CPrefValue();

    // Feeds the value's stored bytes into a running CRC-32 (no final
    // complement) and returns the register; read under the value's lock.
    virtual std::uint32_t Checksum(std::uint32_t crc) const = 0;
    // Reads the value from the preference key of the current store; one of the
    // results above. On 2 and 3 the value is unchanged.
    virtual int Load() = 0;
    // Writes the value to the preference key of the current store.
    virtual void Save() = 0;
    // Elements: 1 for a scalar, the element count of an array.
    virtual std::uint32_t GetCount() const = 0;
    virtual std::uint32_t GetElementSize() const = 0;

    const QString& Name() const { return name_; }
    std::uint16_t Flags() const { return flags_; }
    CQVPreferences* Owner() const { return owner_; }

protected:
    // The shared registry access of the value classes. Both open the key
    // through the current store and run inside a registry scope.
    // A binary value: 0 with its bytes (perhaps none), 3 when missing, 1 when
    // stored as another type (damaged: no build writes one so).
    int ReadBinary(QByteArray& out) const;
    // A text value (REG_SZ or REG_EXPAND_SZ, not expanded): 0 with its text
    // (the empty text too), 3 when missing, 1 when of another type or when it
    // holds a NUL before its end.
    int ReadText(QString& out) const;
    void Write(const RegValue& value) const;
    // The stored value of this name, whatever its type; none when missing.
    std::optional<RegValue> Stored() const;

    // The owner at construction; never changes, so it is read without the lock.
    const QString name_;
    const std::uint16_t flags_;
    CQVPreferences* const owner_;
    mutable CQVThreadMutex lock_;
};

// The binary block of a preference value of the current store, or nothing for
// a missing value, a value of another type or an empty binary value.
std::optional<QByteArray> GetPrefBlock(const QString& name);
