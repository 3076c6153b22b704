#include "platform/PdfPrintFile.h"

#include <QPrinter>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "framework-core/FileExceptions.h"
#include "framework-core/WholeFile.h"
#include "platform/ResString.h"

namespace {

// The pipe the writer writes the document into, and the thread that moves it
// into the file while the page is painted (a document larger than the pipe's
// buffer would otherwise stop the writer half way).
class PdfPipeReader {
public:
    explicit PdfPipeReader(CFile& file) : file_(file) {}
    PdfPipeReader(const PdfPipeReader&) = delete;
    PdfPipeReader& operator=(const PdfPipeReader&) = delete;
    ~PdfPipeReader() { Stop(); }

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

    // Once the painting is over: moves what is still in the pipe (all the
    // writer wrote is there by then, whether or not it has closed its end).
    // Raises the file error that stopped the reader; false when the reader
    // stopped otherwise or nothing came.
    bool Finish()
    {
        Stop();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
        return !failed_ && moved_ > 0;
    }

private:
    static void CloseEnd(int& fd)
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    void Stop()
    {
        CloseEnd(data_[1]);
        if (thread_.joinable()) {
            const char over = 1;
            while (::write(stop_[1], &over, 1) < 0 && errno == EINTR) {
            }
            thread_.join();
        }
        for (int* fd : {&data_[0], &stop_[0], &stop_[1]}) CloseEnd(*fd);
    }

    void Run()
    {
        char buffer[64 * 1024];
        for (;;) {
            pollfd waits[2] = {{data_[0], POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return GiveUp();
            }
            if (waits[0].revents != 0) {
                const ssize_t n = ::read(data_[0], buffer, sizeof buffer);
                if (n == 0) return; // every writing end is closed
                if (n > 0) Keep(buffer, std::size_t(n));
                else if (errno != EINTR && errno != EAGAIN) return GiveUp();
                continue;
            }
            // The painting is over and the pipe is empty.
            if (waits[1].revents != 0) return;
        }
    }

    // Once the file takes no more, the rest is read and dropped: the writer
    // must see no failure, since Qt's PDF writer keeps a write error in its
    // stream and then writes nothing more into any file of that printer.
    void Keep(const char* bytes, std::size_t size)
    {
        if (failure_) return;
        try {
            file_.Write(bytes, size);
            moved_ += size;
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    // A pipe that cannot be read is closed: the writer's next write then
    // fails (EPIPE) instead of waiting for room in a full pipe for ever.
    void GiveUp()
    {
        failed_ = true;
        CloseEnd(data_[0]);
    }

    CFile& file_;
    int data_[2] = {-1, -1};
    int stop_[2] = {-1, -1};
    std::thread thread_;
    std::uint64_t moved_ = 0;
    bool failed_ = false;
    std::exception_ptr failure_;
};

// Holds SIGPIPE back from the painting thread: a write into the pipe after
// the reader gave up raises it, and its default action ends the program. One
// raised meanwhile is taken before the thread's mask is given back.
class BrokenPipeHeld {
public:
    BrokenPipeHeld()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~BrokenPipeHeld()
    {
        if (sigismember(&previous_, SIGPIPE)) return; // held already: the caller's to take
        const timespec none{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    BrokenPipeHeld(const BrokenPipeHeld&) = delete;
    BrokenPipeHeld& operator=(const BrokenPipeHeld&) = delete;

private:
    sigset_t pipe_{};
    sigset_t previous_{};
};

} // namespace

bool CPdfPrintFile::Print(QPrinter& printer, const Paint& paint, QString* why)
{
    const QString target = printer.outputFileName();
    CWholeFile file;
    try {
        return WriteWholeFile(file, target.toStdU16String(), CFile::typeBinary, [&] {
            PdfPipeReader pipe(file);
            if (!pipe.Start()) {
                const QString reason = QString::fromStdU16String(SystemErrorText(errno));
                if (why) *why = Res(20843) + QStringLiteral(": ") + reason;
                return false;
            }
            printer.setOutputFileName(pipe.WriterPath());
            bool painted = false;
            try {
                BrokenPipeHeld held;
                painted = paint(printer);
            } catch (...) {
                printer.setOutputFileName(target);
                throw;
            }
            printer.setOutputFileName(target);
            if (pipe.Finish() && painted) return true;
            if (why) *why = Res(20843);
            return false;
        });
    } catch (const CFileException& e) {
        if (why) *why = Res(20848) + QStringLiteral(": ") + QString::fromStdU16String(SystemErrorText(e.cause));
        return false;
    }
}
