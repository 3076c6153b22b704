#include "diffraction/LiveLink.h"

#include "framework-core/ErrorLine.h"
#include "framework/Message.h"
#include "platform/InstanceSocket.h"

#include <QFileInfo>

#include <algorithm>

#include <cmath>
#include <cstring>

namespace {

void PutU32(char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xFF);
}

std::uint32_t GetU32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

const QByteArray kAccepted("\x01", 1);
const QByteArray kRefused("\x00", 1);

// The four characters of an action code, for the log.
QString ActionName(std::uint32_t action)
{
    QString s;
    for (int i = 3; i >= 0; --i) {
        const char c = char((action >> (8 * i)) & 0xFF);
        s += c >= 0x20 && c < 0x7F ? QChar::fromLatin1(c) : QChar(u'?');
    }
    return s;
}

QString SessionName(const COrbalinkHelper::Guid& g)
{
    return COrbalinkHelper::GuidFromBytes(g).toString(QUuid::WithoutBraces);
}

} // namespace

QByteArray COrbalinkHelper::ActionRec::ToBytes() const
{
    QByteArray b(kRecordSize, '\0');
    PutU32(b.data(), version);
    std::memcpy(b.data() + 4, guid.data(), 16);
    PutU32(b.data() + 20, sender);
    PutU32(b.data() + 24, action);
    std::memcpy(b.data() + 28, payload.data(), payload.size());
    return b;
}

bool COrbalinkHelper::ActionRec::FromBytes(const QByteArray& bytes, ActionRec& out)
{
    if (bytes.size() != kRecordSize) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    ActionRec r;
    r.version = GetU32(p);
    if (r.version != kVersion) return false;
    std::memcpy(r.guid.data(), p + 4, 16);
    r.sender = GetU32(p + 20);
    r.action = GetU32(p + 24);
    std::memcpy(r.payload.data(), p + 28, r.payload.size());
    out = r;
    return true;
}

std::uint32_t COrbalinkHelper::ActionRec::PayloadWord(int index) const { return GetU32(payload.data() + 4 * index); }

void COrbalinkHelper::ActionRec::SetPayloadWord(int index, std::uint32_t value)
{
    PutU32(reinterpret_cast<char*>(payload.data()) + 4 * index, value);
}

std::array<float, 9> COrbalinkHelper::ActionRec::Matrix() const
{
    std::array<float, 9> u{};
    for (int i = 0; i < 9; ++i) {
        const std::uint32_t bits = PayloadWord(i);
        std::memcpy(&u[std::size_t(i)], &bits, 4);
    }
    return u;
}

void COrbalinkHelper::ActionRec::SetMatrix(const std::array<float, 9>& u)
{
    for (int i = 0; i < 9; ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &u[std::size_t(i)], 4);
        SetPayloadWord(i, bits);
    }
}

COrbalinkHelper::Guid COrbalinkHelper::GuidBytes(const QUuid& id)
{
    Guid g{};
    PutU32(reinterpret_cast<char*>(g.data()), id.data1);
    g[4] = std::uint8_t(id.data2 & 0xFF);
    g[5] = std::uint8_t(id.data2 >> 8);
    g[6] = std::uint8_t(id.data3 & 0xFF);
    g[7] = std::uint8_t(id.data3 >> 8);
    std::memcpy(g.data() + 8, id.data4, 8);
    return g;
}

QUuid COrbalinkHelper::GuidFromBytes(const Guid& b)
{
    return QUuid(GetU32(b.data()), ushort(b[4] | b[5] << 8), ushort(b[6] | b[7] << 8), b[8], b[9], b[10], b[11], b[12],
                 b[13], b[14], b[15]);
}

bool COrbalinkHelper::IsNil(const Guid& g)
{
    for (auto c : g)
        if (c) return false;
    return true;
}

bool COrbalinkHelper::IsOrientationOfCell(const std::array<float, 9>& u, const std::array<float, 9>& g)
{
    for (float v : u)
        if (!std::isfinite(v)) return false;
    const double scale = std::max({double(g[0]), double(g[4]), double(g[8])});
    if (!(scale > 0)) return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double dot = 0;
            for (int k = 0; k < 3; ++k) dot += double(u[std::size_t(3 * k + r)]) * u[std::size_t(3 * k + c)];
            if (std::fabs(dot - g[std::size_t(3 * r + c)]) > kOrthonormalTolerance * scale) return false;
        }
    const double det = double(u[0]) * (double(u[4]) * u[8] - double(u[5]) * u[7]) -
                       double(u[1]) * (double(u[3]) * u[8] - double(u[5]) * u[6]) +
                       double(u[2]) * (double(u[3]) * u[7] - double(u[4]) * u[6]);
    return det > 0;
}

bool COrbalinkHelper::IsOrthonormal(const std::array<float, 9>& u)
{
    return IsOrientationOfCell(u, {1, 0, 0, 0, 1, 0, 0, 0, 1});
}

COrbalinkHelper::ActionRec COrbalinkHelper::InitActionRec(std::uint32_t senderWindow, std::uint32_t action,
                                                          const Guid& guid)
{
    ActionRec r;
    r.version = kVersion;
    r.guid = guid;
    r.sender = senderWindow;
    r.action = action;
    return r;
}

COrbalinkHelper::COrbalinkHelper() : sends_(std::make_unique<QObject>()) {}

// Sends nothing: the partner learns of the end from its next refused record.
COrbalinkHelper::~COrbalinkHelper()
{
    // Records still on their way end unanswered.
    sends_.reset();
    if (socket_ && ownId_ != 0) {
        socket_->SetHandler(CopyDataName(ownId_), {});
        socket_->SetHandler(IsWindowName(ownId_), {});
    }
}

QString COrbalinkHelper::CopyDataName(std::uint32_t window)
{
    return QStringLiteral("OrbalinkCopyData/%1").arg(window);
}

QString COrbalinkHelper::IsWindowName(std::uint32_t window)
{
    return QStringLiteral("OrbalinkIsWindow/%1").arg(window);
}

void COrbalinkHelper::SetLinkWindow(QObject* window, std::uint32_t id)
{
    window_ = window;
    ownId_ = id;
}

void COrbalinkHelper::AttachLinkSocket(CInstanceSocket* socket)
{
    if (socket_ && ownId_ != 0) {
        socket_->SetHandler(CopyDataName(ownId_), {});
        socket_->SetHandler(IsWindowName(ownId_), {});
    }
    socket_ = socket;
    if (!socket || ownId_ == 0) return;
    socket->SetHandler(CopyDataName(ownId_), [this](const QByteArray& payload, bool& handled) {
        handled = true;
        // The sender window travels in the record itself.
        std::uint32_t sender = 0;
        if (payload.size() >= 24) sender = GetU32(reinterpret_cast<const unsigned char*>(payload.constData()) + 20);
        return OnCopyData(sender, payload) ? kAccepted : kRefused;
    });
    socket->SetHandler(IsWindowName(ownId_), [](const QByteArray&, bool& handled) {
        handled = true;
        return kAccepted;
    });
}

bool COrbalinkHelper::HasSession() const { return !sessions_.empty(); }

COrbalinkHelper::CSession* COrbalinkHelper::FindSession(const Guid& g)
{
    for (auto& s : sessions_)
        if (s.guid == g) return &s;
    return nullptr;
}

bool COrbalinkHelper::IsInitiator(const CSession& s) const { return s.initiator == ownId_; }

std::uint32_t COrbalinkHelper::Partner(const CSession& s, std::uint32_t own)
{
    return s.initiator == own ? s.responder : s.initiator;
}

bool COrbalinkHelper::AcceptsOrientation(const std::array<float, 9>& u) { return IsOrthonormal(u); }

bool COrbalinkHelper::WantsUpdate(const ActionRec&) { return false; }
bool COrbalinkHelper::KeepForUpdate(const ActionRec&) { return false; }

bool COrbalinkHelper::OnCopyData(std::uint32_t, const QByteArray& data)
{
    std::lock_guard lock(linkLock_);
    ActionRec rec;
    if (!ActionRec::FromBytes(data, rec)) return false;
    // An 'init' or an 'ack ' may open a session this side does not know yet.
    const bool opens = rec.action == kInit || (rec.action == kAck && rec.PayloadWord(0) != 0);
    const bool known = FindSession(rec.guid) != nullptr;
    if (!opens && !known && !InitQueued(rec.guid)) return false;
    // A turn that is no rotation would distort the crystal: never applied.
    if (rec.action == kRot && !AcceptsOrientation(rec.Matrix())) return false;
    // An 'init' already waiting is answered once, when it is handled.
    if (rec.action == kInit && std::any_of(pending_.begin(), pending_.end(), [&](const ActionRec& p) {
            return p.action == kInit && p.guid == rec.guid && p.sender == rec.sender;
        }))
        return true;
    if (opens && !known && sessions_.size() >= kMaxSessions) {
        NoteDropped(QStringLiteral("%1 sessions are open; a '%2' of session %3 from window %4 was refused")
                        .arg(kMaxSessions)
                        .arg(ActionName(rec.action), SessionName(rec.guid))
                        .arg(rec.sender));
        return false;
    }
    if (pending_.size() >= kMaxPending) {
        NoteDropped(QStringLiteral("%1 received records are waiting; a '%2' of session %3 from window %4 was refused")
                        .arg(kMaxPending)
                        .arg(ActionName(rec.action), SessionName(rec.guid))
                        .arg(rec.sender));
        return false;
    }
    return QueuePending(rec);
}

bool COrbalinkHelper::QueuePending(const ActionRec& rec)
{
    std::lock_guard lock(linkLock_);
    pending_.push_back(rec);
    if (pendingPosted_) return true;
    return PostPending();
}

bool COrbalinkHelper::PostPending()
{
    if (!window_) return false;
    pendingPosted_ = QVPostMessage(window_, QVMsgOrbalinkPending.async, 0, 0);
    return pendingPosted_;
}

long COrbalinkHelper::OnOrbalinkPending()
{
    std::lock_guard lock(linkLock_);
    pendingPosted_ = false;
    // Called from an event loop that a handler runs (a redraw, an alert):
    // the records wait, and the running call posts the drain again when it
    // ends.
    if (handling_) return 1;
    if (pending_.empty()) {
        FlushDropped();
        return 1;
    }
    // Off the queue before it is handled: what arrives meanwhile queues
    // behind it, and the handler may empty the queue.
    const ActionRec rec = pending_.front();
    pending_.pop_front();
    struct Handling {
        COrbalinkHelper& h;
        const ActionRec* saved;
        ~Handling()
        {
            h.handling_ = false;
            h.current_ = saved;
        }
    } scope{*this, current_};
    handling_ = true;
    current_ = &rec;
    HandleSyncMessage(rec);
    if (!pending_.empty()) {
        if (!pendingPosted_) PostPending();
    } else if (outbox_.Empty()) {
        FlushDropped();
    }
    return 1;
}

// Two instances of this program given each other's window both open the
// session from their own queue; the partner's 'ack ' may arrive first.
bool COrbalinkHelper::InitQueued(const Guid& g) const
{
    for (const auto& p : pending_)
        if (p.action == kInit && p.guid == g) return true;
    return false;
}

std::vector<COrbalinkHelper::ActionRec> COrbalinkHelper::PendingQueue() const
{
    return {pending_.begin(), pending_.end()};
}

std::size_t COrbalinkHelper::Outgoing(std::uint32_t window) const
{
    return outbox_.Waiting(window) + (outbox_.InFlight(window) ? 1 : 0);
}

void COrbalinkHelper::DropHeadRotations()
{
    while (!pending_.empty() && pending_.front().action == kRot) pending_.pop_front();
}

bool COrbalinkHelper::AddSession(const CSession& s)
{
    if (sessions_.size() >= kMaxSessions) {
        NoteDropped(QStringLiteral("%1 sessions are open; session %2 with window %3 was not opened")
                        .arg(kMaxSessions)
                        .arg(SessionName(s.guid))
                        .arg(Partner(s, ownId_)));
        return false;
    }
    sessions_.push_back(s);
    lost_.erase(Partner(s, ownId_));
    return true;
}

bool COrbalinkHelper::HandleSyncMessage(const ActionRec& rec)
{
    std::lock_guard lock(linkLock_);
    CSession* session = FindSession(rec.guid);
    switch (rec.action) {
    case kNone: return true;
    case kAck:
        if (session) {
            if (session->responder == 0) session->responder = rec.PayloadWord(0);
        } else if (rec.PayloadWord(0) != 0) {
            // A window started with our window as its partner answers a
            // session we never opened: this side becomes its initiator, so
            // that two copies of the program can be linked by telling only
            // the second of them.
            CSession s;
            s.guid = rec.guid;
            s.initiator = ownId_;
            s.responder = rec.PayloadWord(0);
            AddSession(s);
        }
        return true;
    case kInit: {
        // A second 'init' of an open session opens no second one; it is
        // answered again (the first 'ack ' may have been lost).
        if (!session) {
            CSession s;
            s.guid = rec.guid;
            s.initiator = rec.sender;
            s.responder = ownId_;
            if (!AddSession(s)) return true;
        }
        ActionRec ack = InitActionRec(ownId_, kAck, rec.guid);
        ack.SetPayloadWord(0, ownId_);
        const ActionRec* saved = current_;
        current_ = &rec;
        SendToSessions(ack);
        current_ = saved;
        return true;
    }
    case kTerm:
        if (session) {
            const Guid g = session->guid;
            const std::uint32_t partner = Partner(*session, ownId_);
            pending_.remove_if([&](const ActionRec& p) { return p.guid == g; });
            outbox_.DropSession(g);
            for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
                if (&*it == session) {
                    sessions_.erase(it);
                    break;
                }
            // What is known of a window lives as long as a session with it.
            if (std::none_of(sessions_.begin(), sessions_.end(),
                             [&](const CSession& s) { return Partner(s, ownId_) == partner; })) {
                reached_.erase(partner);
                lost_.erase(partner);
                partnerPeer_.erase(partner);
            }
        }
        return true;
    case kUpdt:
        if (enabled_ && window_)
            for (const auto& k : kept_)
                if (WantsUpdate(k)) QVPostMessage(window_, QVMsgOrbalinkAction.async, 0, QVLParam(k.action));
        return true;
    default: return false;
    }
}

void COrbalinkHelper::SendToSessions(const ActionRec& rec)
{
    std::lock_guard lock(linkLock_);
    ActionRec copy = rec;
    for (const auto& s : sessions_) {
        if (!IsNil(rec.guid) && s.guid != rec.guid) continue;
        // No echo to the session the record came from.
        if (!(current_ && current_->action == rec.action && current_->guid == s.guid)) {
            copy.guid = s.guid;
            const std::uint32_t dest = Partner(s, ownId_);
            // A window found gone gets nothing more; its sessions are ending.
            if (dest != 0 && !lost_.count(dest)) Send(dest, copy);
        }
        if (!IsNil(rec.guid)) break;
    }
    PumpOutbox();
    if (!sessions_.empty() && KeepForUpdate(rec)) {
        kept_.remove_if([&](const ActionRec& k) { return k.action == rec.action; });
        kept_.push_back(rec);
    }
}

void COrbalinkHelper::Send(std::uint32_t target, const ActionRec& rec)
{
    // Turns are out of date once a later one waits behind them.
    const auto dropped = outbox_.Push(target, {rec.guid, rec.action, rec.ToBytes(), rec.action == kRot});
    if (dropped)
        NoteDropped(QStringLiteral("%1 records wait for window %2; a '%3' of session %4 was dropped")
                        .arg(CLinkOutbox::kMaxWaiting)
                        .arg(target)
                        .arg(ActionName(dropped->action), SessionName(dropped->session)));
}

void COrbalinkHelper::PumpOutbox()
{
    // A delivery that is answered at once comes back in here: the loop
    // below goes on with it.
    if (pumping_) return;
    pumping_ = true;
    while (const auto next = outbox_.StartNext()) DeliverRecord(next->window, next->bytes, next->ticket);
    pumping_ = false;
}

void COrbalinkHelper::RecordDelivered(std::uint64_t ticket, Delivery result)
{
    std::lock_guard lock(linkLock_);
    // Nothing when the window was dropped meanwhile.
    const auto done = outbox_.Finish(ticket);
    if (!done) return;
    const auto& [window, item] = *done;
    switch (result) {
    case Delivery::kAccepted: reached_.insert(window); break;
    case Delivery::kRefused:
        // The partner no longer knows the session: it ends here as well,
        // with what waits to go to it. Other sessions' records stay.
        outbox_.DropSession(item.session);
        if (FindSession(item.session)) QueuePending(InitActionRec(ownId_, kTerm, item.session));
        break;
    case Delivery::kGone: PartnerGone(window); break;
    }
    PumpOutbox();
    if (pending_.empty() && outbox_.Empty()) FlushDropped();
}

void COrbalinkHelper::PartnerGone(std::uint32_t window)
{
    const std::size_t dropped = outbox_.DropWindow(window);
    partnerPeer_.erase(window);
    if (!lost_.insert(window).second) return;
    // Its sessions end when the queue reaches their 'term'.
    int ending = 0;
    for (const auto& s : sessions_)
        if (Partner(s, ownId_) == window) {
            QueuePending(InitActionRec(ownId_, kTerm, s.guid));
            ++ending;
        }
    LogLink(QStringLiteral("live link: window %1 cannot be reached; %2 session(s) with it end, "
                           "%3 record(s) for it dropped")
                .arg(window)
                .arg(ending)
                .arg(dropped));
    // Only a window that took records was linked; one that never answered
    // (a stray 'init') is not worth a word to the user.
    if (reached_.erase(window)) OnLinkPartnerLost(window);
}

void COrbalinkHelper::DeliverRecord(std::uint32_t target, const QByteArray& bytes, std::uint64_t ticket)
{
    if (!socket_) {
        RecordDelivered(ticket, Delivery::kGone);
        return;
    }
    QStringList peers = socket_->Peers();
    // The partner's own socket first (its file name starts with its id),
    // and before it the one through which the partner last answered.
    const QString prefix = QStringLiteral("%1-").arg(target);
    const auto others = std::stable_partition(
        peers.begin(), peers.end(), [&](const QString& p) { return QFileInfo(p).fileName().startsWith(prefix); });
    int own = int(others - peers.begin());
    if (const auto known = partnerPeer_.find(target); known != partnerPeer_.end()) {
        const int at = int(peers.indexOf(known->second));
        if (at >= 0) {
            peers.move(at, 0);
            if (at >= own) ++own;
        }
    }
    TryPeer(target, bytes, ticket, peers, own);
}

// One socket after another until one handles the partner's name; the
// partner's own sockets (the first `ownCount`) are waited for without a
// time-out: a slow partner is still a partner.
void COrbalinkHelper::TryPeer(std::uint32_t target, const QByteArray& bytes, std::uint64_t ticket, QStringList peers,
                              int ownCount)
{
    if (peers.isEmpty() || !socket_) {
        RecordDelivered(ticket, Delivery::kGone);
        return;
    }
    const QString peer = peers.takeFirst();
    const auto answered = [this, target, bytes, ticket, peers, ownCount, peer](CInstanceSocket::PostResult r,
                                                                               const QByteArray& reply) {
        if (r == CInstanceSocket::PostResult::kAnswered) {
            partnerPeer_[target] = peer;
            RecordDelivered(ticket, reply == kAccepted ? Delivery::kAccepted : Delivery::kRefused);
        } else {
            TryPeer(target, bytes, ticket, peers, std::max(ownCount - 1, 0));
        }
    };
    socket_->Post(peer, CopyDataName(target), bytes, ownCount > 0 ? 0 : kSendTimeoutMs, sends_.get(), answered);
}

void COrbalinkHelper::OnLinkPartnerLost(std::uint32_t window)
{
    LogLink(QStringLiteral("live link: the linked window %1 is gone").arg(window));
}

bool COrbalinkHelper::DeliveriesPending()
{
    std::lock_guard lock(linkLock_);
    return !outbox_.Empty();
}

void COrbalinkHelper::LogLink(const QString& text) { WriteErrorLine(text.toStdString()); }

void COrbalinkHelper::NoteDropped(const QString& what)
{
    if (dropLogged_) {
        ++droppedSince_;
        return;
    }
    dropLogged_ = true;
    LogLink(QStringLiteral("live link: ") + what);
}

void COrbalinkHelper::FlushDropped()
{
    if (droppedSince_ > 0) LogLink(QStringLiteral("live link: %1 more record(s) dropped").arg(droppedSince_));
    dropLogged_ = false;
    droppedSince_ = 0;
}

// Whether the partner's instance socket is there; asked without waiting, so
// that opening a session never runs other instances' records in between.
bool COrbalinkHelper::IsLinkWindow(std::uint32_t window)
{
    if (window == 0 || !socket_) return false;
    const QString prefix = QStringLiteral("%1-").arg(window);
    for (const QString& peer : socket_->Peers())
        if (QFileInfo(peer).fileName().startsWith(prefix)) return true;
    return false;
}

bool CDiffractLink::QueuePending(const ActionRec& rec)
{
    std::lock_guard lock(linkLock_);
    if (rec.action == kRot) {
        // A burst of turns is applied as its latest orientation.
        DropHeadRotations();
    }
    return COrbalinkHelper::QueuePending(rec);
}

bool CDiffractLink::HandleSyncMessage(const ActionRec& rec)
{
    if (rec.action != kRot) return COrbalinkHelper::HandleSyncMessage(rec);
    const std::array<float, 9> u = rec.Matrix();
    // Checked again: the crystal may have changed since the record came.
    if (AcceptsOrientation(u)) SetLinkOrientation(u);
    return true;
}

void CDiffractLink::OnOrbalinkInit(std::uint32_t partner, const QUuid& session)
{
    std::lock_guard lock(linkLock_);
    ClearPending();
    const Guid g = GuidBytes(session);
    if (partner != 0 && IsLinkWindow(partner)) QueuePending(InitActionRec(partner, kInit, g));
}

void CDiffractLink::OnOrbalinkAction(std::uint32_t action)
{
    std::lock_guard lock(linkLock_);
    if (!HasSession()) return;
    ActionRec rec = InitActionRec(LinkWindowId(), action, Guid{});
    if (action == kRot) {
        std::array<float, 9> u{};
        if (!GetLinkOrientation(u)) return;
        rec.SetMatrix(u);
    }
    SendToSessions(rec);
}
