// Qt's and the decoders' notes on standard error: the offscreen platform's
// notes on a window nobody sees, and a decoder's on a picture that could not
// be read, are kept back; every other message, and a decoder's on a picture
// read, goes on as it came.
#include "platform/LibraryMessages.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>

namespace {

Q_LOGGING_CATEGORY(lcDecoder, "qt.gui.imageio.jpeg")

QStringList gSeen;

void Capture(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    gSeen << (context.category && qstrcmp(context.category, "default") != 0
                  ? QString::fromLatin1(context.category) + QStringLiteral(": ") + text
                  : text);
}

} // namespace

TEST(LibraryMessages, OnlyWhatTheProgramDoesNotSayItselfGoesOn)
{
    // The handler the filter finds is this test's.
    const QtMessageHandler before = qInstallMessageHandler(&Capture);
    InstallLibraryMessageFilter(true);
    qWarning("This plugin does not support propagateSizeHints()");
    qWarning("This plugin does not support raise()");
    qWarning("This plugin does not support grabbing the keyboard");
    {
        // A picture that could not be read: its caller names it.
        CLibraryMessageHold hold;
        qCWarning(lcDecoder, "Invalid JPEG file structure: missing SOS marker");
    }
    {
        // A picture read with a note: the note goes on, in order, after the hold.
        CLibraryMessageHold hold;
        qCWarning(lcDecoder, "Corrupt JPEG data: premature end of data segment");
        qWarning("a second note");
        EXPECT_TRUE(gSeen.size() == 1) << gSeen.join(u'|').toStdString();
        hold.PassOn();
    }
    // With a screen the platform's notes are its own business again.
    InstallLibraryMessageFilter(false);
    qWarning("This plugin does not support raise()");
    qInstallMessageHandler(before);
    EXPECT_EQ(gSeen, QStringList({"This plugin does not support grabbing the keyboard",
                                  "qt.gui.imageio.jpeg: Corrupt JPEG data: premature end of data segment",
                                  "a second note", "This plugin does not support raise()"}));
}
