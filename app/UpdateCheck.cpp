/*
 * Fetches an XML list of versions and tells the user when it names one newer than the running
 * program. CheckForUpdates tests the lock, the due time, the address and the network in that
 * order, then hands the lock to a new object and calls Start. The reply gathers in data_ through
 * OnReadyRead; OnFinished judges it, Announce parses it and shows the result, and Finish stores
 * the time, frees the lock and deletes the object. gRunning and the named lock cover the whole
 * request, so a way out that kept them would block later checks.
 */
#include "app/UpdateCheck.h"

#include "app/AppExceptions.h"
#include "app/HelpPages.h"
#include "app/InstanceHandOver.h"
#include "framework-core/Version.h"
#include "framework/Alert.h"
#include "framework/AppPreferences.h"
#include "platform/NamedMutex.h"
#include "platform/ResString.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSysInfo>
#include <QXmlStreamReader>

#include <cmath>

namespace {

CUpdateCheck* gRunning = nullptr;

QDateTime ToDateTime(const QVSystemTime& t)
{
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second, t.milliseconds), Qt::UTC);
}

QVSystemTime FromDateTime(const QDateTime& d)
{
    const QDateTime u = d.toUTC();
    QVSystemTime t;
    t.year = std::uint16_t(u.date().year());
    t.month = std::uint16_t(u.date().month());
    // Qt counts Monday 1 to Sunday 7; the remainder turns Sunday into 0 and leaves the other days
    // as they are.
    t.dayOfWeek = std::uint16_t(u.date().dayOfWeek() % 7);
    t.day = std::uint16_t(u.date().day());
    t.hour = std::uint16_t(u.time().hour());
    t.minute = std::uint16_t(u.time().minute());
    t.second = std::uint16_t(u.time().second());
    t.milliseconds = std::uint16_t(u.time().msec());
    return t;
}

bool IsLoopback(const QUrl& url)
{
    const QString host = url.host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    // No name is looked up: a host that is not a literal address gives a null QHostAddress and
    // counts as remote.
    const QHostAddress a(host);
    return !a.isNull() && a.isLoopback();
}

bool IsInternetConnected(const QUrl& url)
{
    // A local server needs no network.
    if (IsLoopback(url)) return true;
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    const QNetworkInformation* info = QNetworkInformation::instance();
    // Without a way to ask, the request itself finds out.
    return !info || info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

// The next start element in document order whose name matches.
bool NextElement(QXmlStreamReader& xml, const QString& name)
{
    // Reading starts after the current token and takes no account of depth, so calls made in turn
    // walk forward through the document and cannot go back.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.hasError()) return false;
        if (xml.isStartElement() && xml.name().compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

bool NextElementWithName(QXmlStreamReader& xml, const QString& element, const QString& nameValue)
{
    while (NextElement(xml, element)) {
        const auto attrs = xml.attributes();
        // Attribute names match in either case, but the value must match exactly.
        for (const auto& a : attrs)
            if (a.name().compare(QStringLiteral("name"), Qt::CaseInsensitive) == 0 && a.value() == nameValue)
                return true;
    }
    return false;
}

} // namespace

bool CUpdateCheck::ParseVersionData(const QByteArray& reply, std::uint32_t own, std::uint32_t& highestAll,
                                    std::uint32_t& highestSameMajor)
{
    // Set before the first return, so a refused reply leaves both at the running version and
    // nothing looks newer.
    highestAll = highestSameMajor = own;
    // The major version is the top byte, so a plain integer comparison ranks it first. With own
    // 0x03100000 and a list of 0x03200000 and 0x04000000, highestAll becomes 0x04000000 and
    // highestSameMajor 0x03200000.
    const std::uint32_t major = own >> 24;
    QXmlStreamReader xml(reply);
    // The first element: the version file, version 1.
    while (!xml.atEnd() && !xml.isStartElement()) xml.readNext();
    if (xml.hasError() || !xml.isStartElement() ||
        xml.name().compare(QStringLiteral("versionfile"), Qt::CaseInsensitive) != 0)
        return false;
    bool versionOk = false;
    for (const auto& a : xml.attributes())
        if (a.name().compare(QStringLiteral("version"), Qt::CaseInsensitive) == 0)
            versionOk = a.value().trimmed().toInt() == 1;
    if (!versionOk) return false;
    if (!NextElement(xml, QStringLiteral("productlist"))) return false;
    if (!NextElementWithName(xml, QStringLiteral("product"), Res(1668))) return false;
    if (!NextElementWithName(xml, QStringLiteral("platform"), QStringLiteral("linux"))) return false;
    if (!NextElement(xml, QStringLiteral("versionlist"))) return false;
    std::uint32_t all = own, same = own;
    for (;;) {
        xml.readNext();
        if (xml.hasError() || xml.atEnd()) return false; // the list must end
        if (xml.isEndElement() && xml.name().compare(QStringLiteral("versionlist"), Qt::CaseInsensitive) == 0) break;
        if (!xml.isStartElement() || xml.name().compare(QStringLiteral("version"), Qt::CaseInsensitive) != 0) continue;
        xml.readNext();
        // An empty version element refuses the whole reply, whereas text that is no version,
        // below, only skips that entry.
        if (xml.hasError() || !xml.isCharacters()) return false;
        std::uint32_t v = 0;
        const QString text = xml.text().toString().trimmed();
        if (!ParseVersionString(text.toStdU16String(), &v)) continue;
        if (v > all) all = v;
        if (v > same && (v >> 24) == major) same = v;
    }
    // The whole document must be well formed: a cut reply is no version file.
    while (!xml.atEnd()) xml.readNext();
    if (xml.hasError()) return false;
    highestAll = all;
    highestSameMajor = same;
    return true;
}

QUrl CUpdateCheck::VersionFileAddress()
{
    const QByteArray over = qgetenv(kAddressVariable);
    const QUrl url(over.isEmpty() ? Res(1670) : QString::fromUtf8(over));
    if (!url.isValid()) return {};
    // Any https address is taken. A value without a scheme, such as the word off, falls through to
    // the empty address, which CheckForUpdates treats as no check wanted.
    if (url.scheme() == QStringLiteral("https")) return url;
    if (url.scheme() == QStringLiteral("http") && IsLoopback(url)) return url;
    return {};
}

CUpdateCheck::ResultHook& CUpdateCheck::ShowResultHook()
{
    static ResultHook hook;
    return hook;
}

std::function<void(const QString&)>& CUpdateCheck::OpenPageHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

int& CUpdateCheck::TimeoutMs()
{
    static int ms = 30000;
    return ms;
}

std::uint32_t& CUpdateCheck::OwnVersion()
{
    static std::uint32_t version = CQVPreferences::AppVersion();
    return version;
}

bool CUpdateCheck::IsRunning() { return gRunning != nullptr; }

CUpdateCheck::CUpdateCheck(bool automatic, std::function<void(Outcome)> finished)
    : automatic_(automatic), finished_(std::move(finished))
{}

CUpdateCheck::~CUpdateCheck()
{
    // Deletion comes after Finish by way of the event loop, when another check may already be
    // running; its pointer must stay.
    if (gRunning == this) gRunning = nullptr;
    if (lock_ && lock_->IsHeldByCaller()) lock_->Unlock();
}

CUpdateCheck* CUpdateCheck::CheckForUpdates(bool automatic, bool skipDueTest, std::function<void(Outcome)> finished)
{
    auto done = [&](Outcome o) {
        if (finished) finished(o);
        return nullptr;
    };
    // One check at a time, in this process and across the user's processes.
    if (gRunning) return done(kNotRun);
    auto lock = std::make_unique<CNamedMutex>(
        MakeScopedObjectName(QStringLiteral("Zephyrolancia-UpdateCheck-5b0e7c21-93fa-4d6e-b814-2c9f60a7d3e5"),
                             GetInstanceScope())
            .toStdString());
    // Not waited for: another process's check is as good as ours.
    if (!lock->IsValid() || !lock->Lock(0)) return done(kNotRun);

    auto prefs = CPreferences::Get();
    if (prefs) {
        prefs->UpdateCheckLastCheck.Load();
        prefs->UpdateCheckInterval.Set(kInterval);
    }
    if (automatic && !skipDueTest && prefs) {
        const qint64 ms = ToDateTime(prefs->UpdateCheckLastCheck.Get()).msecsTo(QDateTime::currentDateTimeUtc());
        // Rounded to the nearest second, halves away from zero: 1499 ms gives 1, 1500 ms gives 2,
        // -1500 ms gives -2.
        const qint64 seconds = ms >= 0 ? (ms + 500) / 1000 : (ms - 500) / 1000;
        // At exactly 86400 seconds the check is not yet due; at 86401 it is.
        if (seconds <= qint64(prefs->UpdateCheckInterval.Get())) {
            lock->Unlock();
            return done(kNotRun);
        }
    }
    const QUrl url = VersionFileAddress();
    if (url.isEmpty()) {
        // Switched off, or an address we do not send to.
        lock->Unlock();
        return done(kNotRun);
    }
    if (!IsInternetConnected(url)) {
        // An automatic check reports a missing network once: the stored false keeps later ones
        // quiet until a connection sets it to true again. Without preferences it is reported each
        // time.
        const bool hadInternet = !prefs || prefs->UpdateCheckHadInternet.Get();
        if (prefs) {
            prefs->UpdateCheckHadInternet.Set(false);
            prefs->SaveUpdateCheckPrefs();
        }
        // Freed before the alert, which may stay up for long, so that other processes can check
        // meanwhile.
        lock->Unlock();
        if (!automatic || hadInternet) {
            CQVXUpdateFailed e(2, 0, __LINE__);
            e.Report();
        }
        return done(kNoConnection);
    }
    if (prefs) prefs->UpdateCheckHadInternet.Set(true);
    // A check that skips the due test counts as automatic from here on: it shows no failures and
    // no up-to-date notice, and does not announce the same release twice.
    auto* check = new CUpdateCheck(automatic || skipDueTest, std::move(finished));
    // A check still running when the program ends goes with it, lock and all.
    check->setParent(QCoreApplication::instance());
    check->lock_ = std::move(lock);
    gRunning = check;
    check->Start();
    return check;
}

void CUpdateCheck::Start()
{
    page_ = Res(1669);
    manager_ = new QNetworkAccessManager(this);
    QNetworkRequest request(VersionFileAddress());
    request.setRawHeader("Accept", "text/xml");
    request.setRawHeader("Pragma", "no-cache");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    std::u16string product, legal, versionText;
    std::uint32_t packed = 0;
    GetVersionInfoStrings(product, legal, versionText, packed);
    QString localeText;
    if (auto prefs = CPreferences::Get()) localeText = prefs->GetLocaleString();
    const QString agent = Res(1668) + QStringLiteral(":L:") + QString::fromStdU16String(versionText) +
                          QStringLiteral(":(") + QSysInfo::prettyProductName() + QLatin1Char(':') +
                          QSysInfo::kernelVersion() + QLatin1Char(':') + localeText + QLatin1Char(')');
    request.setHeader(QNetworkRequest::UserAgentHeader, agent);
    // Qt aborts a transfer that stands still this long, and the check then ends through OnFinished
    // like any failed one.
    request.setTransferTimeout(TimeoutMs());
    reply_ = manager_->get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &CUpdateCheck::OnReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &CUpdateCheck::OnFinished);
}

void CUpdateCheck::OnReadyRead()
{
    if (!reply_ || tooLong_) return;
    // One byte past the limit is enough to tell: 32768 bytes pass, 32769 are refused, and no more
    // than that is ever held.
    data_ += reply_->read(kMaxReplyBytes + 1 - data_.size());
    if (data_.size() > kMaxReplyBytes) {
        // Longer than any version file: refused, not read on.
        tooLong_ = true;
        // The flag has to be set first, as abort emits finished at once and OnFinished reads it.
        reply_->abort();
    }
}

void CUpdateCheck::OnFinished()
{
    if (done_ || !reply_) return;
    // Bytes still in the reply are fetched first, so that the size and the text judged below are
    // complete.
    if (!tooLong_ && reply_->bytesAvailable() > 0) OnReadyRead();
    bool openPage = false;
    Outcome outcome;
    // An error with no data, such as a refused connection, is kFailed; an error page sent with
    // status 404 has data and is kBadReply.
    const auto error = reply_->error();
    if (tooLong_) {
        outcome = kBadReply;
    } else if (error != QNetworkReply::NoError && data_.isEmpty()) {
        outcome = kFailed;
    } else if (error != QNetworkReply::NoError) {
        // Cut short: what came is no whole version file.
        outcome = kBadReply;
    } else {
        outcome = Announce(data_, openPage);
    }
    if (!automatic_) {
        if (outcome == kFailed) {
            CQVXUpdateFailed e(2, 0, __LINE__);
            e.Report();
        } else if (outcome == kBadReply) {
            CQVXUpdateManual e(3, 0, __LINE__);
            openPage = e.Report();
        }
    }
    Finish(outcome, openPage);
}

CUpdateCheck::Outcome CUpdateCheck::Announce(const QByteArray& reply, bool& openPage)
{
    std::uint32_t all = 0, same = 0;
    const std::uint32_t own = OwnVersion();
    if (!ParseVersionData(reply, own, all, same)) return kBadReply;
    auto prefs = CPreferences::Get();
    // Notices switched off silence automatic checks only; a check the user asked for goes on.
    if (automatic_ && prefs && !prefs->UpdateCheckNotify.Get()) return kSilent;
    // An automatic check announces only what is newer than the last version announced, so a
    // release the user declined is not offered at each start; a newer one is.
    const bool sameCounts = !automatic_ || !prefs || same > prefs->UpdateCheckLastUpdate.Get();
    const bool allCounts = !automatic_ || !prefs || all > prefs->UpdateCheckLastUpgrade.Get();
    if (sameCounts && own < same) {
        openPage = ShowUpdateResult(same, 1663, 1664);
        if (prefs) prefs->UpdateCheckLastUpdate.Set(same);
        return kUpdateShown;
    }
    if (allCounts && own < all) {
        openPage = ShowUpdateResult(all, 1665, 1666);
        if (prefs) prefs->UpdateCheckLastUpgrade.Set(all);
        // Finish opens this page, so the upgrade's address replaces the one set in Start.
        page_ = Res(1671);
        return kUpgradeShown;
    }
    if (automatic_) return kSilent;
    if (ShowResultHook()) {
        ShowResultHook()(Res(1667), QString(), true);
    } else {
        CQVAlert alert(nullptr, nullptr);
        alert.SetAlert(0, {Res(1650), Res(1667), QString(), QString(), QString(), QString()}, QString());
        alert.Prepare();
        if (alert.SuppressBox()) alert.SuppressBox()->hide();
        if (alert.SecondButton()) alert.SecondButton()->hide();
        alert.DoModal();
    }
    return kUpToDate;
}

bool CUpdateCheck::ShowUpdateResult(std::uint32_t version, unsigned messageId, unsigned adviceId)
{
    int major = 0, minor = 0, revision = 0, build = 0;
    char16_t stage = u' ';
    UnpackVersion(version, &major, &minor, &revision, &stage, &build);
    std::u16string text;
    FormatVersion(major, minor, revision, stage, build, text);
    const QString message = Res(messageId).replace(QStringLiteral("%s"), QString::fromStdU16String(text));
    const QString advice = Res(adviceId);
    if (ShowResultHook()) return ShowResultHook()(message, advice, false);
    CQVAlert alert(nullptr, nullptr);
    // The advice asks whether to visit the web page: a "Yes" and a "No".
    alert.SetAlert(0, {Res(1650), message, advice, Res(1672), Res(1673), Res(1672)}, QString());
    alert.Prepare();
    if (alert.SuppressBox()) alert.SuppressBox()->hide();
    return alert.DoModal() == 1;
}

void CUpdateCheck::Finish(Outcome outcome, bool openPage)
{
    done_ = true;
    if (openPage) {
        if (OpenPageHook()) OpenPageHook()(page_);
        else HelpPages::OpenWithDesktop(page_);
    }
    if (auto prefs = CPreferences::Get()) {
        // Stored after a failure too, so the next due check waits a full interval whatever the
        // outcome.
        prefs->UpdateCheckLastCheck.Set(FromDateTime(QDateTime::currentDateTimeUtc()));
        prefs->SaveUpdateCheckPrefs();
    }
    // Only after the preferences are saved, so that the next holder of the lock finds this check's
    // time.
    if (lock_ && lock_->IsHeldByCaller()) lock_->Unlock();
    if (gRunning == this) gRunning = nullptr;
    // OnFinished runs inside the reply's own signal, so neither the reply nor this object may be
    // deleted directly.
    if (reply_) reply_->deleteLater();
    // Called last, from a local copy: the lock is free and gRunning is null by then, so the
    // callback may start another check.
    auto finished = std::move(finished_);
    deleteLater();
    if (finished) finished(outcome);
}
