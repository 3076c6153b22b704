/*
 * Turns a string or a file into plain text in a read-only browser box and opens the address a left
 * click lands on. SetText and LoadFile settle the format and hand bytes to StreamIn, which reduces
 * RTF to its text or decodes UTF-8. A mouse press records the address under the pointer, and the
 * release opens it if the same address is still there. The constructor turns off the browser's own
 * link opening, so addresses are found in the shown text by pattern.
 */
#include "toolkit/QVRichEdit.h"

#include "framework/ProcessUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBlock>

namespace {

// Addresses as the text box recognises them in running text.
const QRegularExpression& LinkPattern()
{
    static const QRegularExpression re(QStringLiteral(R"((?:https?|ftp|file|mailto):[^\s<>"]+|www\.[^\s<>"]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The plain text of RTF: groups of destinations skipped, control words
// dropped, \par and \line as line ends, \'hh as Windows-1252 characters.
QString RtfToPlain(const QByteArray& rtf)
{
    // One pass over the bytes, with a stack that holds for each open group whether its text is
    // skipped. The bottom entry stands for text outside any group and is not popped, so a surplus
    // closing brace cannot empty the stack. For example {\rtf1 {\fonttbl A;}B\par} gives B and a
    // line end, because A; sits in a group marked as skipped.
    QString out;
    QStringDecoder cp1252("windows-1252");
    std::vector<bool> skip{false};
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf.at(i);
        if (c == '{') {
            // A group inherits the skipping of the one around it, so whatever is nested in a
            // skipped destination stays out too.
            skip.push_back(skip.back());
            if (i + 2 < rtf.size() && rtf.at(i + 1) == '\\' && rtf.at(i + 2) == '*') skip.back() = true;
        } else if (c == '}') {
            if (skip.size() > 1) skip.pop_back();
        } else if (c == '\\' && i + 1 < rtf.size()) {
            const char n = rtf.at(i + 1);
            if (n == '\\' || n == '{' || n == '}') {
                if (!skip.back()) out += QChar(n);
                ++i;
            } else if (n == '\'' && i + 3 < rtf.size()) {
                bool ok = false;
                const int value = rtf.mid(i + 2, 2).toInt(&ok, 16);
                if (ok && value != 0 && !skip.back()) out += cp1252(QByteArray(1, char(value)));
                i += 3;
            } else {
                qsizetype j = i + 1;
                while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf.at(j)))) ++j;
                const QByteArray word = rtf.mid(i + 1, j - i - 1);
                while (j < rtf.size() && (rtf.at(j) == '-' || std::isdigit(static_cast<unsigned char>(rtf.at(j))))) ++j;
                // A single space after a control word delimits it and is not part of the text.
                if (j < rtf.size() && rtf.at(j) == ' ') ++j;
                static const QByteArrayList destinations{"fonttbl", "colortbl", "stylesheet", "info", "pict"};
                if (destinations.contains(word)) skip.back() = true;
                if (!skip.back() && (word == "par" || word == "line")) out += u'\n';
                if (!skip.back() && word == "tab") out += u'\t';
                // The loop's own increment then lands on the first character after the control
                // word.
                i = j - 1;
            }
        } else if (c != '\r' && c != '\n' && !skip.back()) {
            out += cp1252(QByteArray(1, c));
        }
    }
    return out;
}

} // namespace

CQVRichEdit::CQVRichEdit(QWidget* parent) : QTextBrowser(parent)
{
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

unsigned CQVRichEdit::DetectFormat(const QString& text, unsigned format)
{
    if (format == kSfText) format = kSfText | kSfUnicode;
    if (format == (kSfText | kSfUnicode) || format == kSfRtf) return format;
    return text.isEmpty() || text.startsWith(QLatin1String("{\\rtf")) ? kSfRtf : (kSfText | kSfUnicode);
}

bool CQVRichEdit::SetText(const QString& text, unsigned format)
{
    format = DetectFormat(text, format);
    // RtfToPlain reads single bytes, so RTF is passed as Latin-1; other text goes as UTF-8, which
    // StreamIn decodes again.
    return StreamIn(format == kSfRtf ? text.toLatin1() : text.toUtf8(), format);
}

bool CQVRichEdit::LoadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;
    const bool rtf = QFileInfo(path).suffix().compare(QLatin1String("rtf"), Qt::CaseInsensitive) == 0;
    return StreamIn(bytes, rtf ? kSfRtf : (kSfText | kSfUnicode));
}

void CQVRichEdit::Clear() { clear(); }

bool CQVRichEdit::StreamIn(const QByteArray& bytes, unsigned format)
{
    // Clearing first means that empty input leaves an empty box rather than the previous text.
    Clear();
    rich_ = format == kSfRtf;
    if (bytes.isEmpty()) return true;
    setPlainText(rich_ ? RtfToPlain(bytes) : QString::fromUtf8(bytes));
    return true;
}

QString CQVRichEdit::LinkAt(const QString& line, int column)
{
    auto it = LinkPattern().globalMatch(line);
    while (it.hasNext()) {
        const auto m = it.next();
        if (column >= m.capturedStart() && column < m.capturedEnd()) {
            QString link = m.captured();
            // Sentence punctuation after an address is not part of it.
            while (!link.isEmpty() && QStringLiteral(".,;:!?)]'").contains(link.back())) link.chop(1);
            // A click on the punctuation cut off above does not count as a hit. With a
            // 10-character match at column 4 that ends in a full stop, the link keeps 9
            // characters, and column 13 gives 13 - 4 = 9, so nothing is returned.
            if (column - m.capturedStart() >= link.size()) return {};
            return link;
        }
    }
    return {};
}

namespace {
QString LinkUnder(const QTextEdit* edit, QPoint pos)
{
    const QTextCursor cursor = edit->cursorForPosition(pos);
    // The cursor lands between characters: the character under the mouse is
    // the one whose box holds the point.
    const QRect box = edit->cursorRect(cursor);
    int column = cursor.positionInBlock();
    // Over the right half of a character the cursor lands after it, so its box lies to the right
    // of the mouse and the character meant is the one before.
    if (pos.x() < box.left() && column > 0) --column;
    return CQVRichEdit::LinkAt(cursor.block().text(), column);
}
} // namespace

void CQVRichEdit::mousePressEvent(QMouseEvent* e)
{
    // A press with another button stores an empty link, so an earlier left press no longer counts.
    pressedLink_ = e->button() == Qt::LeftButton ? LinkUnder(this, e->position().toPoint()) : QString();
    QTextBrowser::mousePressEvent(e);
}

void CQVRichEdit::mouseReleaseEvent(QMouseEvent* e)
{
    QTextBrowser::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton) return;
    const QString link = LinkUnder(this, e->position().toPoint());
    const bool same = link == pressedLink_;
    pressedLink_.clear();
    if (link.isEmpty() || !same) return;
    const QString url = link.startsWith(QLatin1String("www."), Qt::CaseInsensitive) ? QStringLiteral("https://") + link
                                                                                    : link;
    OpenURLOrPath(url, true);
    emit linkOpened(url);
}
