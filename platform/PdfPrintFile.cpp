#include "platform/PdfPrintFile.h"

#include <QPrinter>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "framework-core/FileExceptions.h"
#include "framework-core/WholeFile.h"
#include "platform/ResString.h"

namespace {

// The pipe the writer writes the document into, and the thread that empties
// it while the page is painted (a document larger than the pipe's buffer
// would otherwise stop the writer half way).
class PdfPipeReader {
public:
    PdfPipeReader() = default;
    PdfPipeReader(const PdfPipeReader&) = delete;
    PdfPipeReader& operator=(const PdfPipeReader&) = delete;
    ~PdfPipeReader() { Finish(); }

    // False with errno set when the pipe or the thread could not be made.
    bool Start()
    {
        if (::pipe2(data_, O_CLOEXEC) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) return false;
        ::fcntl(data_[0], F_SETFL, ::fcntl(data_[0], F_GETFL) | O_NONBLOCK);
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error& e) {
            errno = e.code().value();
            return false;
        }
        return true;
    }

    // A name under which the writer opens the pipe as a file of its own.
    QString WriterPath() const { return QStringLiteral("/proc/self/fd/%1").arg(data_[1]); }

    // The document, once the painting is over: everything the writer wrote is
    // in the pipe by then, whether or not it has closed its end. Empty when
    // memory ran out.
    std::string Finish()
    {
        CloseEnd(data_[1]);
        if (thread_.joinable()) {
            const char over = 1;
            while (::write(stop_[1], &over, 1) < 0 && errno == EINTR) {
            }
            thread_.join();
        }
        for (int* fd : {&data_[0], &stop_[0], &stop_[1]}) CloseEnd(*fd);
        return failed_ ? std::string() : std::move(bytes_);
    }

private:
    static void CloseEnd(int& fd)
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    void Run()
    {
        char buffer[64 * 1024];
        for (;;) {
            pollfd waits[2] = {{data_[0], POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) continue;
                failed_ = true;
                return;
            }
            if (waits[0].revents != 0) {
                const ssize_t n = ::read(data_[0], buffer, sizeof buffer);
                if (n == 0) return; // every writing end is closed
                if (n > 0) {
                    try {
                        bytes_.append(buffer, std::size_t(n));
                    } catch (const std::bad_alloc&) {
                        failed_ = true;
                        return;
                    }
                } else if (errno != EINTR && errno != EAGAIN) {
                    failed_ = true;
                    return;
                }
                continue;
            }
            // The painting is over and the pipe is empty.
            if (waits[1].revents != 0) return;
        }
    }

    int data_[2] = {-1, -1};
    int stop_[2] = {-1, -1};
    std::thread thread_;
    std::string bytes_;
    bool failed_ = false;
};

} // namespace

bool CPdfPrintFile::Print(QPrinter& printer, const Paint& paint, QString* why)
{
    const QString target = printer.outputFileName();
    std::string document;
    bool painted = false;
    {
        PdfPipeReader pipe;
        if (!pipe.Start()) {
            const QString reason = QString::fromStdU16String(SystemErrorText(errno));
            if (why) *why = Res(20843) + QStringLiteral(": ") + reason;
            return false;
        }
        printer.setOutputFileName(pipe.WriterPath());
        try {
            painted = paint(printer);
        } catch (...) {
            printer.setOutputFileName(target);
            throw;
        }
        printer.setOutputFileName(target);
        document = pipe.Finish();
    }
    if (!painted || document.empty()) {
        if (why) *why = Res(20843);
        return false;
    }
    CWholeFile file;
    CFileException error;
    try {
        if (!file.Open(target.toStdU16String(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary, &error))
            throw error;
        file.Write(document.data(), document.size());
        file.Close();
    } catch (const CFileException& e) {
        if (why) *why = Res(20848) + QStringLiteral(": ") + QString::fromStdU16String(SystemErrorText(e.cause));
        return false;
    }
    return true;
}
