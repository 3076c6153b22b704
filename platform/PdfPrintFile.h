// A printer writing a file (PDF). Qt's writer opens the file itself, cutting
// the old one before the first byte, and QPainter::end() does not report a
// write that failed, so a full disk left a torn file and no word. Here the
// writer writes into a pipe of ours, from which the document goes, as it is
// painted, into the file as the program's other files do (WriteWholeFile):
// beside it first, renamed over the old one once whole, a failure reported
// with the system's reason.
#pragma once
#include <QString>

#include <functional>

class QPrinter;

class CPdfPrintFile {
public:
    using Paint = std::function<bool(QPrinter&)>;

    // Paints with `paint` into the printer's output file. False, with the
    // reason in `why`, when the painting failed or the file could not be
    // written; any earlier file there then stays as it was. The printer keeps
    // its output file name.
    static bool Print(QPrinter& printer, const Paint& paint, QString* why);
};
