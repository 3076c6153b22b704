// Prints the user guide's HTML pages into one PDF document, in the order the
// guide's home page lists them (the home page first), each page on a new
// sheet. Links between pages become plain text; pictures are kept.
// The same pages make the same bytes: the document's creation date is
// SOURCE_DATE_EPOCH (else the newest page's time), and hashes are seeded
// alike in every run (the order of a font's glyphs follows one).
// Usage: guide-pdf <help folder> <output PDF>
#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The page's body with its pictures named by absolute path and its links
// turned into text.
QString Body(const QString& path)
{
    QString html = ReadText(path);
    const qsizetype start = html.indexOf(QLatin1String("<body>"));
    const qsizetype end = html.lastIndexOf(QLatin1String("</body>"));
    if (start >= 0 && end > start) html = html.mid(start + 6, end - start - 6);
    static const QRegularExpression nav(QStringLiteral(R"re(<p class="nav">.*?</p>)re"),
                                        QRegularExpression::DotMatchesEverythingOption);
    html.remove(nav);
    const QDir dir = QFileInfo(path).dir();
    static const QRegularExpression src(QStringLiteral(R"re(src="([^"]+)")re"));
    QString out;
    qsizetype last = 0;
    for (auto it = src.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out += html.mid(last, m.capturedStart() - last);
        out += QStringLiteral("src=\"%1\"").arg(QUrl::fromLocalFile(dir.absoluteFilePath(m.captured(1))).toString());
        last = m.capturedEnd();
    }
    out += html.mid(last);
    static const QRegularExpression link(QStringLiteral(R"re(<a href="[^"]*">(.*?)</a>)re"));
    out.replace(link, QStringLiteral("\\1"));
    return out;
}

// The date the document says it was made: SOURCE_DATE_EPOCH, else the
// newest file's in the folder.
QDateTime MadeAt(const QDir& folder)
{
    bool given = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&given);
    if (given) return QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC);
    QDateTime newest = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    for (QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        newest = std::max(newest, it.nextFileInfo().lastModified().toUTC());
    return newest;
}

// Qt writes the time it prints at (in UTC, as the process's zone is) into the
// document; it becomes `made`, in as many bytes, so that the cross-reference
// offsets stay right. False when the date is not where it is looked for.
bool SetCreationDate(QByteArray& pdf, const QDateTime& made)
{
    const QByteArray key = "/CreationDate (D:";
    const qsizetype start = pdf.indexOf(key);
    const qsizetype end = start < 0 ? -1 : pdf.indexOf(')', start);
    const QByteArray date = made.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + 'Z';
    if (end < 0 || end - start - key.size() != date.size()) return false;
    pdf.replace(start + key.size(), date.size(), date);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QHashSeed::setDeterministicGlobalSeed();
    qputenv("TZ", "UTC");
    tzset();
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: guide-pdf <help folder> <output PDF>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QString home = folder.absoluteFilePath(QStringLiteral("index.html"));
    QStringList pages{home};
    static const QRegularExpression href(QStringLiteral(R"re(href="([^"#]+\.html)")re"));
    for (auto it = href.globalMatch(ReadText(home)); it.hasNext();) {
        const QString page = folder.absoluteFilePath(it.next().captured(1));
        if (!pages.contains(page) && QFileInfo(page).isFile()) pages << page;
    }
    QString html = QStringLiteral("<html><body>");
    for (int i = 0; i < pages.size(); ++i) {
        if (i) html += QStringLiteral("<div style=\"page-break-before: always\"></div>");
        html += Body(pages[i]);
    }
    html += QStringLiteral("</body></html>");

    QTextDocument doc;
    doc.setDefaultStyleSheet(ReadText(folder.absoluteFilePath(QStringLiteral("style.css"))));
    doc.setHtml(html);
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setTitle(QStringLiteral("Zephyrolancia User's Guide"));
        writer.setCreator(QStringLiteral("Zephyrolancia"));
        doc.print(&writer);
    }
    if (!SetCreationDate(pdf, MadeAt(folder))) {
        std::fprintf(stderr, "guide-pdf: the document's creation date was not found\n");
        return 1;
    }
    // Written beside the committed document and renamed over it once whole:
    // a failed write (a full disk) leaves the old one as it was. Unbuffered,
    // so that the one write says how much the disk took (a buffered rest
    // would go out at commit, whose failure QSaveFile does not report).
    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || out.write(pdf) != pdf.size() || !out.commit()) {
        std::fprintf(stderr, "guide-pdf: cannot write %s: %s\n", argv[2], qPrintable(out.errorString()));
        return 1;
    }
    std::printf("guide-pdf: %lld pages into %s\n", static_cast<long long>(pages.size()), argv[2]);
    return 0;
}
