// Files opened each in a process of its own start one after another: the next
// once the one before shows a window (its instance socket answers
// "WindowShown"), has ended, or kShowWaitMs have passed. Thirty files never
// start thirty programs at once, and the desktop stays usable meanwhile.
//
// The first file starts at once; the others wait in the chain, which runs
// from the event loop. Nothing starts while the program is being closed (a
// close the user cancels lets the chain go on); the program's end gives the
// files not yet started to the pass-on when it takes them (an end by a
// signal), else drops them with one line on standard error. Escape, while
// one of the program's windows is active, drops them too.
#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>

class CInstanceSocket;

class CProcessChain : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 100;
    // The longest wait for a copy's window: a start takes a few seconds on a
    // busy machine; one that shows nothing (hung) holds the rest up no longer.
    static constexpr int kShowWaitMs = 30000;
    // How long one question to a copy may take.
    static constexpr int kProbeMs = 1000;

    // Starts the program for one file: false when it could not start (said
    // by the starter); `pid` is the new process, or 0 when not known (then
    // nothing is waited for).
    using Starter = std::function<bool(const QString& file, qint64* pid)>;
    // Whether nothing may start now (a close under way).
    using Hold = std::function<bool()>;

    // `socket` asks the copies (may be null: then only their end or the
    // ceiling lets the next start).
    CProcessChain(Starter starter, Hold hold, CInstanceSocket* socket, QObject* parent = nullptr);
    ~CProcessChain() override;

    // Starts the file's process now when nothing is starting, else queues it;
    // false when it was started now and failed.
    bool Add(const QString& file);
    // Whether the files not yet started at the end go on elsewhere (true:
    // taken) rather than being dropped.
    using PassOn = std::function<bool(const QStringList& files)>;
    void SetPassOn(PassOn passOn) { passOn_ = std::move(passOn); }
    // The end: the files not yet started go to the pass-on, or are dropped,
    // saying how many on standard error.
    void Stop();

    int Waiting() const { return int(files_.size()); }
    // The process whose window is awaited (0: none).
    qint64 Awaited() const { return awaited_; }

private:
    bool StartNow(const QString& file);
    void Tick();
    void Probe();
    void SetWatch(bool on);

    Starter starter_;
    Hold hold_;
    PassOn passOn_;
    CInstanceSocket* socket_;
    QStringList files_;
    qint64 awaited_ = 0;
    QElapsedTimer since_;
    QTimer timer_;
    int probes_ = 0;
    std::uint32_t watch_ = 0;
    bool cancelled_ = false;
    bool ticking_ = false;
};
