// A read-only text box showing text set from a string or loaded from a file;
// a link in it is opened with the desktop's default program when the left
// button goes up over it (never on the press, so a drag does not open it).
// No RTF engine is packaged here: RTF-tagged text ("{\rtf") is shown as its
// plain text.
#pragma once
#include <QTextBrowser>

class CQVRichEdit : public QTextBrowser {
    Q_OBJECT
public:
    // Stream formats.
    static constexpr unsigned kSfText = 0x0001;
    static constexpr unsigned kSfRtf = 0x0002;
    static constexpr unsigned kSfUnicode = 0x0010;

    explicit CQVRichEdit(QWidget* parent = nullptr);

    // Shows the text; a format other than plain Unicode text or RTF is
    // detected ("{\rtf" or empty: RTF). True when it was shown.
    bool SetText(const QString& text, unsigned format);
    // Shows a file: RTF for an RTF file's extension, else UTF-8 text; false
    // when it cannot be read.
    bool LoadFile(const QString& path);
    void Clear();
    // The format SetText settles on.
    static unsigned DetectFormat(const QString& text, unsigned format);
    bool IsRichText() const { return rich_; }

    // The address under a column of a line of text, or empty.
    static QString LinkAt(const QString& line, int column);

signals:
    // An address was opened (or offered to the default program).
    void linkOpened(const QString& url);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool StreamIn(const QByteArray& bytes, unsigned format);

    bool rich_ = false;
    QString pressedLink_;
};
