// A printer writing a PDF file: the whole document reaches the file (one
// larger than a pipe's buffer too), and a write that fails, a painting that
// fails or a folder that takes no new file leave the earlier file whole and
// say why, without waiting for ever on a writer that fills the pipe.
#include "platform/PdfPrintFile.h"

#include "QtTestApp.h"
#include "TestFolder.h"
#include "WriteFailures.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace {

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A page of noise that compresses badly: a document of some hundred kilobytes.
bool PaintNoise(QPrinter& printer)
{
    QImage noise(400, 400, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            noise.setPixel(x, y, state >> 8);
        }
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    painter.drawImage(QRect(0, 0, 2000, 2000), noise);
    return painter.end();
}

// A hang is the fault some cases look for: rather than wait for the test's
// timeout, the program ends after `seconds` and says so.
class HangWatch {
public:
    explicit HangWatch(unsigned seconds)
    {
        struct sigaction action {};
        action.sa_handler = [](int) {
            static const char said[] = "the print hung\n";
            [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, said, sizeof said - 1);
            ::_exit(1);
        };
        ::sigaction(SIGALRM, &action, &previous_);
        ::alarm(seconds);
    }
    ~HangWatch()
    {
        ::alarm(0);
        ::sigaction(SIGALRM, &previous_, nullptr);
    }
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

private:
    struct sigaction previous_ {};
};

class PdfPrintFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = QString::fromStdString(MakeTestFolder("pdfprint"));
        ASSERT_FALSE(folder_.isEmpty());
        printer_.setOutputFormat(QPrinter::PdfFormat);
    }
    void TearDown() override
    {
        ::chmod(QFile::encodeName(folder_).constData(), 0700);
        std::filesystem::remove_all(folder_.toStdString());
    }
    QString InFolder(const char* name) const { return folder_ + u'/' + QLatin1String(name); }
    // The file names in the folder, hidden ones included.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.toStdString()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    QString folder_;
    QPrinter printer_{QPrinter::HighResolution};
};

TEST_F(PdfPrintFileTest, TheWholeDocumentReachesTheFile)
{
    const QString path = InFolder("page.pdf");
    printer_.setOutputFileName(path);
    QString why;
    ASSERT_TRUE(CPdfPrintFile::Print(printer_, PaintNoise, &why)) << why.toStdString();
    const QByteArray pdf = Contents(path);
    EXPECT_GT(pdf.size(), 100 * 1024);
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    EXPECT_EQ(printer_.outputFileName(), path);
    EXPECT_EQ(printer_.outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(Names(), std::vector<std::string>{"page.pdf"});
}

TEST_F(PdfPrintFileTest, AFailureKeepsTheOldFileAndSaysWhy)
{
    const QString path = InFolder("old.pdf");
    const QByteArray old = "%PDF-1.4\nthe earlier document\n%%EOF\n";
    struct Case {
        const char* name;
        QString target;
        rlim_t sizeLimit; // 0: none
        bool paints;
        const char* why;
    };
    const Case cases[] = {
        // A file-size limit fails the write part way, as a full disk does.
        {"disk full part way", path, 64 * 1024, true, "the file could not be written: File too large"},
        // The file takes the first bytes only; the rest of the page, far more
        // than the pipe holds, must not wait for a reader that gave up.
        {"disk full at once", path, 4096, true, "the file could not be written: File too large"},
        {"full device", QStringLiteral("/dev/full"), 0, true, "the file could not be written: No space left on device"},
        {"painting fails", path, 0, false, "the printer did not take the page"},
    };
    const HangWatch watch(120);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(old), old.size());
        }
        printer_.setOutputFileName(c.target);
        // A painting that fails after the writer has started.
        const auto paint = [&](QPrinter& printer) { return PaintNoise(printer) && c.paints; };
        QString why;
        bool printed = true;
        {
            std::optional<writefail::ScopedFileSizeLimit> limit;
            if (c.sizeLimit != 0) limit.emplace(c.sizeLimit);
            printed = CPdfPrintFile::Print(printer_, paint, &why);
        }
        EXPECT_FALSE(printed);
        EXPECT_EQ(why, QLatin1String(c.why));
        EXPECT_EQ(printer_.outputFileName(), c.target);
        EXPECT_EQ(Contents(path), old);
        EXPECT_EQ(Names(), std::vector<std::string>{"old.pdf"});
    }
}

// A folder that takes no new file: the old file, writable itself, is not
// written over in place. Permissions do not bind the superuser: the print
// runs in a child that has given up those rights, and reports through its
// exit value (0 refused with the reason, 1 printed, 2 refused otherwise).
TEST_F(PdfPrintFileTest, AFolderThatTakesNoNewFileKeepsTheOldFile)
{
    const QString path = InFolder("old.pdf");
    const QByteArray old = "%PDF-1.4\nthe earlier document\n%%EOF\n";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(old), old.size());
    }
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder_).constData(), 0555), 0);
    printer_.setOutputFileName(path);
    const int result = writefail::RunUnprivileged([this] {
        QString why;
        if (CPdfPrintFile::Print(printer_, PaintNoise, &why)) return 1;
        return why == QLatin1String("the file could not be written: Permission denied") ? 0 : 2;
    });
    ::chmod(QFile::encodeName(folder_).constData(), 0700);
    if (result == writefail::kCannotDropPrivileges) GTEST_SKIP() << "the superuser's rights could not be given up";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Contents(path), old);
    EXPECT_EQ(Names(), std::vector<std::string>{"old.pdf"});
}

} // namespace
