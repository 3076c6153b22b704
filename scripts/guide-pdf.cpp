// Prints the user guide's HTML pages into one PDF document, in the order the
// guide's home page lists them (the home page first), each page on a new
// sheet. Links between pages become plain text; pictures are kept.
// Usage: guide-pdf <help folder> <output PDF>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>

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

} // namespace

int main(int argc, char** argv)
{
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
    QPdfWriter writer(QString::fromLocal8Bit(argv[2]));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setTitle(QStringLiteral("Zephyrolancia User's Guide"));
    writer.setCreator(QStringLiteral("Zephyrolancia"));
    doc.print(&writer);
    std::printf("guide-pdf: %lld pages into %s\n", static_cast<long long>(pages.size()), argv[2]);
    return 0;
}
