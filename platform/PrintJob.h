// A page for a printer of the print system, and whether the print server
// took it. Qt's engine hands its spooled document to the server when the
// painting ends and keeps the server's answer to itself, so a job the server
// refused (a queue not accepting jobs, a server gone) looked printed. Here
// the engine spools into a file of ours, in the printer's own layout, and
// the document goes to the server from here with the options Qt would have
// sent (paper, copies, sides, orientation and the print dialog's options).
// A printer writing a file (PDF) writes it through CPdfPrintFile.
#pragma once
#include <QString>

#include <functional>

class QPrinter;

class CPrintJob {
public:
    using Paint = std::function<bool(QPrinter&)>;

    // Paints with `paint` and, for a printer of the print system, submits the
    // page. False, with the reason in `why`, when the painting failed or the
    // server did not take the job.
    static bool Print(QPrinter& printer, const Paint& paint, QString* why);
};
