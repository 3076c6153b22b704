// The update check: asks the maker's server which versions exist, compares
// them with the running one and announces a newer release. The request runs
// asynchronously; the user interface never waits for it. One process at a
// time checks (a named lock held for the whole request).
#pragma once
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

class CNamedMutex;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class CUpdateCheck : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxReplyBytes = 32 * 1024;
    static constexpr unsigned kInterval = 86400;
    static constexpr int kLockWaitMs = 5000;
    // Where the version file is asked for instead of the maker's address
    // (local test servers; plain HTTP only on the loopback address).
    static constexpr const char* kAddressVariable = "ZEPHYROLANCIA_UPDATE_URL";

    // How a check ended, for callers and tests.
    enum Outcome {
        kNotRun,       // lock busy or not due
        kNoConnection, // no network
        kFailed,       // the request failed (CQVXUpdateFailed)
        kBadReply,     // not a version file (CQVXUpdateManual)
        kUpToDate,
        kUpdateShown,  // a newer release of the running major version
        kUpgradeShown, // a newer release of another major version
        kSilent,       // automatic and nothing new, or notices off
    };

    // The version file's reading. Both outputs start at `own`. False for a
    // reply that is not a version file of this program.
    static bool ParseVersionData(const QByteArray& reply, std::uint32_t own, std::uint32_t& highestAll,
                                 std::uint32_t& highestSameMajor);
    // The version file's address: the variable above when set, else the
    // maker's; empty when the address is not allowed.
    static QUrl VersionFileAddress();

    // Starts a check; `finished` is called with the outcome once it is over
    // (also when it did not run). Returns the running check, or null when it
    // ended at once.
    static CUpdateCheck* CheckForUpdates(bool automatic, bool skipDueTest, std::function<void(Outcome)> finished = {});
    // The last check's lock is free again (tests).
    static bool IsRunning();

    // What shows a result and what opens a web page; tests replace them.
    // The result hook answers true when the user chose to visit the page.
    using ResultHook = std::function<bool(const QString& message, const QString& advice, bool notice)>;
    static ResultHook& ShowResultHook();
    static std::function<void(const QString&)>& OpenPageHook();
    // The time a check may take before it counts as failed.
    static int& TimeoutMs();
    // The running program's packed version (tests set another).
    static std::uint32_t& OwnVersion();

    ~CUpdateCheck() override;

private:
    CUpdateCheck(bool automatic, std::function<void(Outcome)> finished);
    void Start();
    void OnReadyRead();
    void OnFinished();
    void Finish(Outcome outcome, bool openPage);
    Outcome Announce(const QByteArray& reply, bool& openPage);
    static bool ShowUpdateResult(std::uint32_t version, unsigned messageId, unsigned adviceId);

    bool automatic_;
    std::function<void(Outcome)> finished_;
    std::unique_ptr<CNamedMutex> lock_;
    QNetworkAccessManager* manager_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QByteArray data_;
    bool tooLong_ = false;
    bool done_ = false;
    QString page_;
};
