// The live crystal link: a session with a sibling program in which both keep
// the crystal orientation in step. Records are fixed 64-byte blocks sent
// between instances over their instance sockets; the "window" of a side is
// its instance id (the process id), a 32-bit number.
#pragma once
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

class CInstanceSocket;
class QObject;

class COrbalinkHelper {
public:
    static constexpr int kRecordSize = 64;
    static constexpr std::uint32_t kVersion = 1;
    // A partner that does not answer within this time has refused the record.
    static constexpr int kSendTimeoutMs = 500;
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
    // Handles one queued record.
    long OnOrbalinkPending();

    // Where "OrbalinkPending" is posted, and this side's window id.
    void SetLinkWindow(QObject* window, std::uint32_t id);
    std::uint32_t LinkWindowId() const { return ownId_; }
    // Records travel over this socket; received ones arrive through it.
    void AttachLinkSocket(CInstanceSocket* socket);

    const std::list<CSession>& Sessions() const { return sessions_; }
    std::vector<ActionRec> PendingQueue() const;
    bool HasSession() const;

    // The request names on the instance socket.
    static QString CopyDataName(std::uint32_t window);
    static QString IsWindowName(std::uint32_t window);

protected:
    // Delivers a record to a partner window; false when refused, gone or
    // late.
    virtual bool DeliverRecord(std::uint32_t target, const QByteArray& bytes);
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

    std::list<CSession> sessions_;
    struct Pending {
        ActionRec rec;
        std::uint64_t seq = 0;
    };
    std::list<Pending> pending_;
    std::uint64_t nextSeq_ = 0;
    std::list<ActionRec> kept_;
    const ActionRec* current_ = nullptr;
    bool enabled_ = true;
    bool pendingPosted_ = false;
    QPointer<QObject> window_;
    std::uint32_t ownId_ = 0;
    QPointer<CInstanceSocket> socket_;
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
