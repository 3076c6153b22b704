#include "diffraction/LiveLink.h"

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

COrbalinkHelper::COrbalinkHelper() = default;

// Sends nothing: the partner learns of the end from its next refused record.
COrbalinkHelper::~COrbalinkHelper()
{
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
    if (!opens && !FindSession(rec.guid) && !InitQueued(rec.guid)) return false;
    // A turn that is no rotation would distort the crystal: never applied.
    if (rec.action == kRot && !AcceptsOrientation(rec.Matrix())) return false;
    return QueuePending(rec);
}

bool COrbalinkHelper::QueuePending(const ActionRec& rec)
{
    std::lock_guard lock(linkLock_);
    pending_.push_back({rec, nextSeq_++});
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
    if (pending_.empty()) return 1;
    const ActionRec* saved = current_;
    // Handled from a copy: the handler may empty the queue.
    const Pending head = pending_.front();
    current_ = &head.rec;
    HandleSyncMessage(head.rec);
    pending_.remove_if([&](const Pending& p) { return p.seq == head.seq; });
    if (!pending_.empty() && !pendingPosted_) PostPending();
    current_ = saved;
    return 1;
}

// Two instances of this program given each other's window both open the
// session from their own queue; the partner's 'ack ' may arrive first.
bool COrbalinkHelper::InitQueued(const Guid& g) const
{
    for (const auto& p : pending_)
        if (p.rec.action == kInit && p.rec.guid == g) return true;
    return false;
}

std::vector<COrbalinkHelper::ActionRec> COrbalinkHelper::PendingQueue() const
{
    std::vector<ActionRec> out;
    for (const auto& p : pending_) out.push_back(p.rec);
    return out;
}

void COrbalinkHelper::DropHeadRotations()
{
    while (!pending_.empty() && pending_.front().rec.action == kRot) pending_.pop_front();
}

bool COrbalinkHelper::HandleSyncMessage(const ActionRec& rec)
{
    std::lock_guard lock(linkLock_);
    CSession* session = FindSession(rec.guid);
    switch (rec.action) {
    case kNone:
        return true;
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
            sessions_.push_back(s);
        }
        return true;
    case kInit: {
        CSession s;
        s.guid = rec.guid;
        s.initiator = rec.sender;
        s.responder = ownId_;
        sessions_.push_back(s);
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
            pending_.remove_if([&](const Pending& p) { return p.rec.guid == g; });
            for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
                if (&*it == session) {
                    sessions_.erase(it);
                    break;
                }
        }
        return true;
    case kUpdt:
        if (enabled_ && window_)
            for (const auto& k : kept_)
                if (WantsUpdate(k)) QVPostMessage(window_, QVMsgOrbalinkAction.async, 0, QVLParam(k.action));
        return true;
    default:
        return false;
    }
}

void COrbalinkHelper::SendToSessions(const ActionRec& rec)
{
    std::lock_guard lock(linkLock_);
    ActionRec copy = rec;
    std::vector<Guid> targets;
    for (const auto& s : sessions_) {
        if (IsNil(rec.guid) || s.guid == rec.guid) targets.push_back(s.guid);
        if (!IsNil(rec.guid) && s.guid == rec.guid) break;
    }
    for (const Guid& g : targets) {
        // A session may have ended during an earlier send.
        CSession* s = FindSession(g);
        if (!s) continue;
        // No echo to the session the record came from.
        if (current_ && current_->action == rec.action && current_->guid == g) continue;
        copy.guid = g;
        const std::uint32_t dest = IsInitiator(*s) ? s->responder : s->initiator;
        if (dest == 0) continue;
        if (!DeliverRecord(dest, copy.ToBytes())) {
            // The queue goes, but not the ends of sessions refused earlier
            // in this round: each would otherwise stay open.
            pending_.remove_if([](const Pending& p) { return p.rec.action != kTerm; });
            QueuePending(InitActionRec(ownId_, kTerm, g));
        }
    }
    if (!sessions_.empty() && KeepForUpdate(rec)) {
        kept_.remove_if([&](const ActionRec& k) { return k.action == rec.action; });
        kept_.push_back(rec);
    }
}

bool COrbalinkHelper::DeliverRecord(std::uint32_t target, const QByteArray& bytes)
{
    if (!socket_) return false;
    const QString name = CopyDataName(target);
    const QString prefix = QStringLiteral("%1-").arg(target);
    QStringList peers = socket_->Peers();
    // The partner's own socket first: its file name starts with its id.
    std::stable_partition(peers.begin(), peers.end(),
                          [&](const QString& p) { return QFileInfo(p).fileName().startsWith(prefix); });
    for (const QString& peer : peers) {
        QByteArray reply;
        if (socket_->SendTo(peer, name, bytes, kSendTimeoutMs, &reply)) return reply == kAccepted;
    }
    return false;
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
