// A page for a printer of the print system, and whether the print server
// took it. Qt's engine hands its spooled document to the server when the
// painting ends and keeps the server's answer to itself, so a job the server
// refused (a queue not accepting jobs, a server gone) looked printed. Here
// the engine spools into a file of ours, in the printer's own layout, and
// the document goes to the server from here with the options Qt would have
// sent (paper, copies, sides, orientation and the print dialog's options).
// A printer writing a file (PDF) writes it through CPdfPrintFile.
//
// Every question to the server is ours, on a connection whose waits are
// bounded and stoppable (CPrintServerCall). Qt's printer classes ask on
// libcups's default connection, without bound: a print run never lets them
// (FindQueue, and a printer of ours that Qt does not tie to a queue), and the
// window's print dialogs are opened only once Ask has found the server
// answering.
#pragma once
#include <QPageLayout>
#include <QString>

#include <functional>
#include <memory>

class QPrinter;
class QWidget;

class CPrintJob {
public:
    using Paint = std::function<bool(QPrinter&)>;

    // Paints with `paint` and, for a printer of the print system, submits the
    // page. False, with the reason in `why`, when the painting failed, the
    // server did not take the job or did not answer in time, or the wait was
    // stopped. While the server is waited on, a wait that can be stopped
    // shows over `waitOver` when that is visible.
    static bool Print(QPrinter& printer, const Paint& paint, QString* why, QWidget* waitOver = nullptr);

    enum class Server {
        kAnswers, // it answered a request
        kNone,    // no server takes the connection, or it closed it unanswered
        kSilent,  // the connection or an answer did not come in time
        kStopped, // the wait was stopped (Stop, a signal)
    };
    // Asks the print server once, within WaitMs. A server found silent is
    // taken as silent, without asking, for the next WaitMs.
    static Server Ask(QWidget* waitOver = nullptr);

    // A queue as the print server describes it, asked within one wait.
    struct Queue {
        Server server = Server::kNone;
        QString name;    // as named, or the default's (with its instance)
        QString missing; // from a server that answered: why it cannot be printed on
        QPageLayout layout;
        QByteArray media; // the queue's own name of its paper; empty when it gave none
    };
    // The queue `name`, or the default one (the user's own first, as libcups
    // takes it) when `name` is empty.
    static Queue FindQueue(const QString& name);
    // Paints with `paint` on a printer of ours in the queue's layout and
    // submits the page to that queue, the job named `title`; as Print.
    static bool PrintOnQueue(const Queue& queue, const QString& title, const Paint& paint, QString* why);
    // A printer that writes PDF and that Qt has not tied to a queue: made
    // without Qt's look-up of the default queue, which waits on a silent
    // server without end.
    static std::unique_ptr<QPrinter> DetachedPrinter();

    // How long one wait on the print server lasts: 30 s, which a busy server
    // or a slow network keeps within; ZEPHYROLANCIA_PRINT_SERVER_WAIT_MS
    // (milliseconds, 1 to 600000) sets it, for the tests' silent servers. Any
    // other value is refused with one line on standard error.
    static int WaitMs();

    // Asked at each poll of a wait: true ends it as Stop does. The program's
    // close signals use it, so that a signal during a print run, whose waits
    // no event loop serves, ends them at once.
    static void SetStopAsked(bool (*asked)());
};
