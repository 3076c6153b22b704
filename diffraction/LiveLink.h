// The live crystal link: a session with a sibling program in which both keep
// the crystal orientation in step. Records are fixed 64-byte blocks sent
// between instances over their instance sockets; the "window" of a side is
// its instance id (the process id), a 32-bit number.
#pragma once
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "diffraction/LinkOutbox.h"

class CInstanceSocket;
class QObject;

class COrbalinkHelper {
public:
    static constexpr int kRecordSize = 64;
    static constexpr std::uint32_t kVersion = 1;
    // A partner's own socket is waited for as long as it keeps the connection
    // open; another instance's socket, asked whether the partner is its
    // window, is given this long to answer.
    static constexpr int kSendTimeoutMs = 500;
    // Received records waiting to be handled, and open sessions: what comes
    // beyond is refused and logged.
    static constexpr std::size_t kMaxPending = 256;
    static constexpr std::size_t kMaxSessions = 64;
    // How far U^T U may stray from the cell's metric (relative to its
    // largest diagonal element) before a 'rot ' is refused.
    static constexpr float kOrthonormalTolerance = 1e-3f;

    static constexpr std::uint32_t kInit = 0x696E6974; // 'init'
    static constexpr std::uint32_t kAck = 0x61636B20;  // 'ack '
    static constexpr std::uint32_t kTerm = 0x7465726D; // 'term'
    static constexpr std::uint32_t kRot = 0x726F7420;  // 'rot '
    static constexpr std::uint32_t kUpdt = 0x75706474; // 'updt'
    static constexpr std::uint32_t kNone = 0x6E6F6E65; // 'none'

    using Guid = std::array<std::uint8_t, 16>;

    // One link record as it travels: all integers little-endian.
    struct ActionRec {
        std::uint32_t version = kVersion;
        Guid guid{};
        std::uint32_t sender = 0;
        std::uint32_t action = 0;
        std::array<std::uint8_t, 36> payload{};

        QByteArray ToBytes() const;
        // Exactly 64 bytes of version 1; anything else is refused.
        static bool FromBytes(const QByteArray& bytes, ActionRec& out);

        std::uint32_t PayloadWord(int index) const;
        void SetPayloadWord(int index, std::uint32_t value);
        // 'rot ': the orientation matrix U row by row.
        std::array<float, 9> Matrix() const;
        void SetMatrix(const std::array<float, 9>& u);
    };

    // One open link.
    struct CSession {
        virtual ~CSession() = default;
        Guid guid{};
        QString name;
        std::uint32_t initiator = 0;
        std::uint32_t responder = 0;
    };

    // The 16 bytes of a GUID as the records carry it: Data1, Data2 and Data3
    // little-endian, then Data4.
    static Guid GuidBytes(const QUuid& id);
    static QUuid GuidFromBytes(const Guid& bytes);
    static bool IsNil(const Guid& g);
    // True when every element is finite, U^T U is the metric tensor g and
    // det U > 0: U turns a cell of metric g without distorting or mirroring
    // it. The crystal model's U carries the cell (direct-lattice components
    // to the view frame), so for a crystal g is its G.
    static bool IsOrientationOfCell(const std::array<float, 9>& u, const std::array<float, 9>& g);
    // The same for a cell of unit vectors: U is a proper rotation.
    static bool IsOrthonormal(const std::array<float, 9>& u);

    static ActionRec InitActionRec(std::uint32_t senderWindow, std::uint32_t action, const Guid& guid);

    COrbalinkHelper();
    virtual ~COrbalinkHelper();
    COrbalinkHelper(const COrbalinkHelper&) = delete;
    COrbalinkHelper& operator=(const COrbalinkHelper&) = delete;

    virtual bool WantsUpdate(const ActionRec& rec);
    virtual bool HandleSyncMessage(const ActionRec& rec);
    virtual bool QueuePending(const ActionRec& rec);
    virtual bool KeepForUpdate(const ActionRec& rec);
    virtual void SendToSessions(const ActionRec& rec);

    // A record from another instance; true when accepted (queued).
    bool OnCopyData(std::uint32_t senderWindow, const QByteArray& data);
    // Handles one queued record, taken off the queue first; a call made
    // while a record is being handled handles nothing.
    long OnOrbalinkPending();

    // How a record sent to a partner fared.
    enum class Delivery { kAccepted, kRefused, kGone };
    // The answer to the record sent under `ticket` (see DeliverRecord).
    void RecordDelivered(std::uint64_t ticket, Delivery result);

    // Where "OrbalinkPending" is posted, and this side's window id.
    void SetLinkWindow(QObject* window, std::uint32_t id);
    std::uint32_t LinkWindowId() const { return ownId_; }
    // Records travel over this socket; received ones arrive through it.
    void AttachLinkSocket(CInstanceSocket* socket);

    const std::list<CSession>& Sessions() const { return sessions_; }
    std::vector<ActionRec> PendingQueue() const;
    bool HasSession() const;
    // Records on their way to a partner window, in flight or waiting.
    std::size_t Outgoing(std::uint32_t window) const;

    // The request names on the instance socket.
    static QString CopyDataName(std::uint32_t window);
    static QString IsWindowName(std::uint32_t window);

protected:
    // Starts delivering a record to a partner window, without waiting; the
    // answer comes back through RecordDelivered with the same ticket.
    virtual void DeliverRecord(std::uint32_t target, const QByteArray& bytes, std::uint64_t ticket);
    // A partner window that had taken records from this one is gone; its
    // sessions are ending. Called once per loss.
    virtual void OnLinkPartnerLost(std::uint32_t window);
    // One line for the log (standard error).
    virtual void LogLink(const QString& text);
    // Whether records are still waiting or in flight to a partner.
    bool DeliveriesPending();
    // Whether a partner window exists.
    virtual bool IsLinkWindow(std::uint32_t window);
    // Whether a received 'rot ' may be taken; by default U must be a rotation.
    virtual bool AcceptsOrientation(const std::array<float, 9>& u);
    bool IsInitiator(const CSession& s) const;
    CSession* FindSession(const Guid& g);
    void ClearPending() { pending_.clear(); }
    // Takes the 'rot ' records off the head of the queue.
    void DropHeadRotations();

    std::recursive_mutex linkLock_;

private:
    bool PostPending();
    bool InitQueued(const Guid& g) const;
    // Opens a session unless the limit is reached (then logged).
    bool AddSession(const CSession& s);
    static std::uint32_t Partner(const CSession& s, std::uint32_t own);
    void Send(std::uint32_t target, const ActionRec& rec);
    void PumpOutbox();
    void TryPeer(std::uint32_t target, const QByteArray& bytes, std::uint64_t ticket, QStringList peers, int ownCount);
    void PartnerGone(std::uint32_t window);
    // What a limit made this side drop: the first is logged at once, the
    // rest counted until the queues are empty again.
    void NoteDropped(const QString& what);
    void FlushDropped();

    std::list<CSession> sessions_;
    std::list<ActionRec> pending_;
    std::list<ActionRec> kept_;
    const ActionRec* current_ = nullptr;
    bool enabled_ = true;
    bool pendingPosted_ = false;
    bool handling_ = false;
    QPointer<QObject> window_;
    std::uint32_t ownId_ = 0;
    QPointer<CInstanceSocket> socket_;

    CLinkOutbox outbox_;
    bool pumping_ = false;
    // The windows that have taken a record, and those found gone (nothing
    // more is sent to them until a new session with them opens).
    std::set<std::uint32_t> reached_, lost_;
    // The socket through which each partner window last answered.
    std::map<std::uint32_t, QString> partnerPeer_;
    bool dropLogged_ = false;
    std::size_t droppedSince_ = 0;
    // Owns the sends in flight: with it they end unanswered.
    std::unique_ptr<QObject> sends_;
};

// The diffraction frame's side of the link: 'rot ' turns the crystal, a newer
// 'rot ' replaces those waiting at the head of the queue.
class CDiffractLink : public COrbalinkHelper {
public:
    bool HandleSyncMessage(const ActionRec& rec) override;
    bool QueuePending(const ActionRec& rec) override;

    // "OrbalinkInit": opens a session with a partner window.
    void OnOrbalinkInit(std::uint32_t partner, const QUuid& session);
    // "OrbalinkAction": sends an action to every session.
    void OnOrbalinkAction(std::uint32_t action);

protected:
    // The shown crystal's orientation; false without a crystal.
    virtual bool GetLinkOrientation(std::array<float, 9>& u) const = 0;
    // Turns the shown crystal and redraws; false without a crystal.
    virtual bool SetLinkOrientation(const std::array<float, 9>& u) = 0;
};
