/*
 * Checks how CQVRichEdit picks a format, shows plain text and RTF, loads files, finds links in a
 * line and opens them on a click. The format, text and link tests run on strings alone. The
 * loading test writes its own files into a temporary folder, and the click test sends mouse events
 * to a shown widget while UrlCatcher collects the address that would otherwise go to the desktop.
 */
#include "QtTestApp.h"
#include "NoDesktopOpener.h"
#include "TestFolder.h"
#include "toolkit/QVRichEdit.h"

#include <QDesktopServices>
#include <QFile>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// QDesktopServices calls the handler by its slot name, so open must stay a slot in a Q_OBJECT
// class, and the .moc include at the end is needed. The registration is process-wide, so the
// destructor removes it before the object is gone.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QStringList opened;
    NoDesktopOpener noOpener;
public slots:
    void open(const QUrl& url) { opened.append(url.toString()); }
};

TEST(RichEdit, FormatIsDetectedUnlessGiven)
{
    // Format 0 asks for detection, where only a leading {\rtf1, or empty text, gives RTF. A given
    // format wins over the content: marked-up text passed with kSfText stays plain.
    constexpr unsigned text = CQVRichEdit::kSfText, rtf = CQVRichEdit::kSfRtf, uni = CQVRichEdit::kSfUnicode;
    struct Case {
        const char* text;
        unsigned format;
        unsigned expected;
    } cases[] = {
        {"{\\rtf1 hello}", 0, rtf},
        {"", 0, rtf},
        {"plain", 0, text | uni},
        {" {\\rtf1 not at the start}", 0, text | uni},
        {"{\\rtf1 forced plain}", text, text | uni},
        {"plain forced rtf", rtf, rtf},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CQVRichEdit::DetectFormat(QString::fromUtf8(c.text), c.format), c.expected) << c.text;
}

TEST(RichEdit, ShowsTextVerbatimAndRtfAsItsText)
{
    CQVRichEdit edit;
    EXPECT_TRUE(edit.SetText(QStringLiteral("a <b>not bold</b>\nline two"), 0));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("a <b>not bold</b>\nline two"));
    EXPECT_FALSE(edit.IsRichText());

    // Covers a hex escape (\'e9 becomes é), \par as a line break and escaped braces. The font
    // table must leave nothing in the text.
    EXPECT_TRUE(edit.SetText(
        QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Caf\\'e9 \\b bold\\b0\\par next \\{x\\}}"), 0));
    EXPECT_TRUE(edit.IsRichText());
    EXPECT_EQ(edit.toPlainText(), QStringLiteral(u"Café bold\nnext {x}"));

    EXPECT_TRUE(edit.SetText(QString(), 0));
    EXPECT_TRUE(edit.toPlainText().isEmpty());
}

TEST(RichEdit, LoadsFilesAndReportsOnesThatCannotBeRead)
{
    const QString dir = QString::fromStdString(MakeTestFolder("richedit"));
    {
        // The inner block destroys both QFile objects, which flushes and closes them before
        // LoadFile reads.
        QFile f(dir + "/a.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The literal is split because \x takes every hex digit that follows, so the final e would
        // join \x9f.
        f.write("Gr\xc3\xbc\xc3\x9f"
                "e");
        QFile r(dir + "/b.RTF");
        ASSERT_TRUE(r.open(QIODevice::WriteOnly));
        r.write("{\\rtf1 text\\par}");
    }
    CQVRichEdit edit;
    EXPECT_TRUE(edit.LoadFile(dir + "/a.txt"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral(u"Grüße"));
    EXPECT_TRUE(edit.LoadFile(dir + "/b.RTF"));
    EXPECT_TRUE(edit.IsRichText());
    EXPECT_EQ(edit.toPlainText().trimmed(), QStringLiteral("text"));
    edit.SetText(QStringLiteral("kept"), 0);
    EXPECT_FALSE(edit.LoadFile(dir + "/missing.txt"));
    EXPECT_FALSE(edit.LoadFile(dir));
    std::system(("rm -rf '" + dir.toStdString() + "'").c_str());
}

TEST(RichEdit, LinksAreFoundUnderAColumn)
{
    // The first link covers columns 4 to 28, so 28 is its last character and 29 the full stop.
    const QString line = QStringLiteral("see https://example.org/a?b=1. or www.example.com, then mailto:x@y.z");
    struct Case {
        int column;
        const char* link;
    } cases[] = {
        {0, ""},
        {4, "https://example.org/a?b=1"},
        {28, "https://example.org/a?b=1"},
        {29, ""}, // the full stop after it
        {35, "www.example.com"},
        {60, "mailto:x@y.z"},
    };
    for (const Case& c : cases) EXPECT_EQ(CQVRichEdit::LinkAt(line, c.column), QString::fromUtf8(c.link)) << c.column;
}

TEST(RichEdit, ALinkOpensWhenTheButtonGoesUpOverIt)
{
    UrlCatcher catcher;
    CQVRichEdit edit;
    edit.resize(400, 100);
    edit.show();
    edit.SetText(QStringLiteral("xx https://example.org/page yy"), 0);
    QTextCursor cursor(edit.document()->firstBlock());
    // The link starts at position 3, so 10 lies inside it and 1 before it.
    cursor.setPosition(10);
    const QPoint onLink = edit.cursorRect(cursor).center() + QPoint(2, 0);
    cursor.setPosition(1);
    const QPoint offLink = edit.cursorRect(cursor).center();

    QTest::mousePress(edit.viewport(), Qt::LeftButton, {}, onLink);
    EXPECT_TRUE(catcher.opened.isEmpty()); // nothing on the press
    QTest::mouseRelease(edit.viewport(), Qt::LeftButton, {}, onLink);
    EXPECT_EQ(catcher.opened, QStringList{"https://example.org/page"});

    // Pressed on the link, released elsewhere: a selection, not a click.
    QTest::mousePress(edit.viewport(), Qt::LeftButton, {}, onLink);
    QTest::mouseRelease(edit.viewport(), Qt::LeftButton, {}, offLink);
    EXPECT_EQ(catcher.opened.size(), 1);
}

} // namespace

#include "QVRichEdit_test.moc"
