// A page for a printer of the print system, and whether the print server
// took it. Qt's engine hands its spooled document to the server when the
// painting ends and keeps the server's answer to itself, so a job the server
// refused (a queue not accepting jobs, a server gone) looked printed. Here
// the engine spools into a file of ours, in the printer's own layout, and
// the document goes to the server from here with the options Qt would have
// sent (paper, copies, sides, orientation and the print dialog's options).
// A printer writing a file (PDF) writes it through CPdfPrintFile.
//
// libcups waits on its default connection without end, and so does every
// call of Qt's that asks the server (QPrinterInfo, a QPrinter's setup, the
// print dialogs): a server that takes the connection and never answers held
// the program for ever. Every wait of ours is bounded (WaitMs) and runs off
// the calling thread, whose events go on; and Qt's calls are made only once
// Ask has found that the server answers.
#pragma once
#include <QString>

#include <functional>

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
        kSilent,  // it took the connection and did not answer in time
    };
    // Asks the print server once, within WaitMs. A server found silent is
    // taken as silent, without asking, for the next WaitMs.
    static Server Ask(QWidget* waitOver = nullptr);

    // How long one wait on the print server lasts: 30 s, which a busy server
    // or a slow network keeps within; ZEPHYROLANCIA_PRINT_SERVER_WAIT_MS
    // (milliseconds) sets it, for the tests' silent servers.
    static int WaitMs();

    // Asked at each poll of a wait (from the thread that waits): true ends
    // the wait as Stop does. The program's close signals use it, so that a
    // signal during a print run, whose waits no event loop serves, ends
    // them at once.
    static void SetStopAsked(bool (*asked)());
};
