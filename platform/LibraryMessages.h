// Qt's and its decoders' own notes on standard error, kept to those that say
// something the program does not say itself. While a picture is decoded
// (`CLibraryMessageHold`), what the decoders say on that thread is held:
// dropped when the picture could not be read, as the program then names the
// file in its own alert or line (the JPEG decoder's "Invalid JPEG file
// structure" before it would only repeat it), and passed on as it came when
// the picture was read. Where
// no screen can be seen, the platform's notes that it cannot size hint or
// raise a window are dropped: nothing is wrong with a window nobody sees.
// Every other message goes on to the handler that was there before.
#pragma once
#include <QList>
#include <QString>
#include <QtGlobal>

// Installs the filter once (also on the first hold). `noScreen`: the
// platform shows no window (offscreen, minimal).
void InstallLibraryMessageFilter(bool noScreen);

class CLibraryMessageHold {
public:
    CLibraryMessageHold();
    // Drops what is still held.
    ~CLibraryMessageHold();
    CLibraryMessageHold(const CLibraryMessageHold&) = delete;
    CLibraryMessageHold& operator=(const CLibraryMessageHold&) = delete;

    // Hands what was held, in order, to the handler behind the filter.
    void PassOn();

    // For the filter.
    struct Held {
        QtMsgType type;
        QByteArray category;
        QString text;
    };
    void Keep(Held held) { held_.append(std::move(held)); }

private:
    CLibraryMessageHold* outer_;
    QList<Held> held_;
};
