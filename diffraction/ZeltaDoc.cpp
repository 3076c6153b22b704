/*
 * Holds the document's state and moves it between files, the window and the user's save decisions.
 * Opening a crystal or session runs from OpenDocumentOrPicture through OnOpenDocument and
 * ReadIntoWindow to OnDatasetRead, while a picture only goes into the plot settings. Saving runs
 * from OnFileSave or OnFileSaveAs through DoSave to OnSaveDocument. Two flags steer these paths:
 * datasetRead must be up before a modified mark is stored, and imported keeps SetPathName from
 * recording a path that a plain save would overwrite. Both must therefore be settled before the
 * calls that depend on them.
 */
#include "diffraction/ZeltaDoc.h"

#include "crystallography/DiffractionSettings.h"
#include "crystallography/Recompute.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/DiffractionErrors.h"
#include "diffraction/GraphicsPane.h"
#include "diffraction/ImagingPane.h"
#include "files/FileTypes.h"
#include "files/ZPSessionFile.h"
#include "framework-core/AlertSubject.h"
#include "framework/AppPreferences.h"
#include "framework/Message.h"
#include "graphics/ImageFiles.h"
#include "platform/ResString.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QAbstractButton>
#include <QMessageBox>

namespace {

// Resolves links and relative parts so that one file has one name. canonicalFilePath gives an
// empty string for a file that does not exist, and the cleaned absolute path then stands in. An
// empty path stays empty, which SetPathName takes as untitled.
QString CanonicalPath(const QString& path)
{
    if (path.isEmpty()) return path;
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Call this only from inside a catch block: it rethrows the exception in flight to learn its type,
// and with none in flight the bare throw ends the program. An exception of neither kind passes on
// to the caller.
void ReportCurrent()
{
    try {
        throw;
    } catch (CQVException& e) {
        e.Report();
    } catch (const std::exception& e) {
        CQVException::FromCException(&e, 2).Report();
    }
}

} // namespace

// During construction the virtual call reaches this class's DeleteContents, even when a derived
// class overrides it.
CZeltaDoc::CZeltaDoc() { DeleteContents(); }

CZeltaDoc::~CZeltaDoc() = default;

std::function<QString(CZeltaDoc&, const QString&)>& CZeltaDoc::SaveAsPrompt()
{
    // The static is returned by reference, so assigning to the result replaces the prompt for
    // every document in the process.
    static std::function<QString(CZeltaDoc&, const QString&)> prompt = [](CZeltaDoc& doc, const QString& suggested) {
        QString filter = QStringLiteral("Zephyrolancia Session (*.zps);;All Files (*)");
        std::u16string ext;
        // The extension must carry its dot, since the pattern is just an asterisk followed by it:
        // ".zps" gives "*.zps".
        if (GetDefaultExtension(kFileTypeSession, ext))
            filter = QStringLiteral("Zephyrolancia Session (*%1);;All Files (*)").arg(QString::fromStdU16String(ext));
        return QFileDialog::getSaveFileName(doc.GetDiffractWnd(), Res(1324), suggested, filter);
    };
    return prompt;
}

std::function<CZeltaDoc::SaveAnswer(CZeltaDoc&)>& CZeltaDoc::SaveChangesPrompt()
{
    static std::function<SaveAnswer(CZeltaDoc&)> prompt = [](CZeltaDoc& doc) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Zephyrolancia"),
                        QStringLiteral("Save changes to %1?").arg(doc.DisplayName()),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, doc.GetDiffractWnd());
        box.setDefaultButton(QMessageBox::Yes);
        box.exec();
        // Escape and the window's close button press Cancel; no button at all
        // means that the question's loop ended before anyone could answer.
        QAbstractButton* pressed = box.clickedButton();
        if (!pressed) return kSaveUnanswered;
        const auto answer = box.standardButton(pressed);
        return answer == QMessageBox::Yes ? kSaveYes : answer == QMessageBox::No ? kSaveNo : kSaveCancel;
    };
    return prompt;
}

// The result is null when no frame is attached and there is no main diffraction window, so callers
// test it before use.
CDiffractWnd* CZeltaDoc::GetDiffractWnd() const
{
    if (frame_) return frame_;
    return CDiffractWnd::GetMainDiffractWnd();
}

// Leaves title_, the paths and the flags datasetRead and imported alone; a caller that wants a
// fresh document has to reset the names itself, as OnNewDocument does.
void CZeltaDoc::DeleteContents()
{
    crystal.Clear();
    plot.Reset();
    window = CWindowState(false);
    if (CDiffractWnd* frame = GetDiffractWnd()) frame->UpdateDisplay(CImagingPane::kAllLayers, 1, 0, 1);
}

bool CZeltaDoc::OnNewDocument()
{
    const bool old = newInProgress;
    newInProgress = true;
    // Clearing comes first for two reasons: its redraw can mark the document modified, which the
    // next call undoes, and it drops the old window title, which SetPathName might otherwise keep
    // as a custom one.
    DeleteContents();
    SetModifiedFlag(false);
    SetPathName(QString(), false);
    if (CDiffractWnd* frame = GetDiffractWnd())
        if (CGraphicsPane* pane = frame->GetGraphicsPane()) pane->OnUpdate();
    newInProgress = old;
    return true;
}

void CZeltaDoc::SetModifiedFlag(bool modified) { modified_ = datasetRead ? modified : false; }

// The title is kept twice: window.title goes into a saved session, and title_ serves DisplayName
// and the suggested file name.
void CZeltaDoc::SetTitle(const QString& title)
{
    window.title = title.toStdU16String();
    title_ = title;
    if (CDiffractWnd* frame = GetDiffractWnd()) frame->UpdateTitle();
}

QString CZeltaDoc::DisplayName() const
{
    QString name = title_;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place is not taken as the start of an extension: "quartz.zps" becomes
    // "quartz", but ".zps" stays whole.
    if (dot > 0) name.truncate(dot);
    return name.isEmpty() ? Res(CWindowState::kUntitledId) : name;
}

void CZeltaDoc::SetPathName(const QString& path, bool)
{
    const QString canonical = CanonicalPath(path);
    QString title;
    // A custom title wins over the file's name. Otherwise only the last suffix is dropped, so
    // "quartz.v2.zps" gives "quartz.v2".
    if (window.HasCustomTitle()) {
        title = QString::fromStdU16String(window.title);
    } else if (!canonical.isEmpty()) {
        title = QFileInfo(canonical).completeBaseName();
    } else {
        title = Res(CWindowState::kUntitledId);
    }
    SetTitle(title);
    // An imported document gets no path of its own, which makes OnFileSave ask for a name instead
    // of writing a session over the imported file.
    pathName_ = imported ? QString() : canonical;
    sourcePath_ = canonical;
}

CZeltaDoc* CZeltaDoc::OpenDocumentOrPicture(std::int32_t typeCode, const QString& path, bool* unreadablePicture)
{
    if (unreadablePicture) *unreadablePicture = false;
    // Whichever road brought the file (a drop, a batch, a process of its
    // own), an alert about it names it.
    const CAlertSubject subject(path.toStdU16String());
    try {
        CDiffractWnd* frame = CDiffractWnd::GetMainDiffractWnd();
        if (!path.isEmpty()) {
            // A file that cannot be opened says why, rather than being taken for one of no known type.
            const std::u16string path16 = path.toStdU16String();
            if (const int error = OpenForReadingError(path16))
                QVThrow<CQVXFileCantOpen>(2, unsigned(error), __LINE__, path16, SystemErrorText(error));
        }
        if (!path.isEmpty() && QVGraphics::IsImageFilePath(path)) {
            if (!frame || !frame->GetDocument()) QVThrow<CQVXNoDocument>(2, 0, __LINE__);
            try {
                frame->GetDocument()->LoadPicture(path);
            } catch (const CQVXFileCantReadImage& e) {
                // A picture that cannot be read is said once; the window keeps
                // what it shows, and nothing of the file was opened.
                CQVXFileCantReadImage(e).Report();
                if (unreadablePicture) *unreadablePicture = true;
                return nullptr;
            }
            return frame->GetDocument();
        }
        if (!path.isEmpty()) {
            // OnOpenDocument detects the type again, so a code passed in decides only the refusals
            // here, not which reader is used.
            if (typeCode == 0) typeCode = DetectFileType(path.toStdU16String());
            if (typeCode == 0) QVThrow<CQVXFileUnsupportedType>(2, 0, __LINE__, path.toStdU16String());
            if (IsMoleculeFileType(typeCode)) QVThrow<CQVXFileNoMoleculeDiffract>(2, 0, __LINE__);
        }
        CZeltaDoc* doc = frame ? frame->GetDocument() : nullptr;
        if (!doc) QVThrow<CQVXNoDocument>(2, 0, __LINE__);
        if (path.isEmpty()) {
            doc->OnNewDocument();
            doc->SetModifiedFlag(false);
            return doc;
        }
        // A read that fails has been reported where it failed.
        if (!doc->OnOpenDocument(path)) return nullptr;
        // This second call is what gives a session its path. ReadIntoWindow cleared pathName_, and
        // only after OnOpenDocument does imported tell a session from an import.
        doc->SetPathName(path, true);
        return doc;
    } catch (...) {
        ReportCurrent();
        return nullptr;
    }
}

bool CZeltaDoc::OnOpenDocument(const QString& path)
{
    const std::int32_t type = DetectFileType(path.toStdU16String());
    if (type == 0) return false;
    // The earlier value is put back on both the normal and the throwing way out, so a nested read
    // does not lower the flag for the outer one.
    const bool oldReading = reading;
    reading = true;
    bool ok = false;
    try {
        ok = ReadIntoWindow(type, path);
        if (ok) {
            // ReadIntoWindow raises imported for every file it reads, sessions included; a session
            // is a file the document may save over, so it is lowered here.
            if (type == kFileTypeSession) imported = false;
            // A file just read is unchanged until the user changes something.
            SetModifiedFlag(false);
        }
    } catch (...) {
        reading = oldReading;
        throw;
    }
    reading = oldReading;
    if (CDiffractWnd* frame = GetDiffractWnd()) {
        frame->update();
        if (CGraphicsPane* pane = frame->GetGraphicsPane()) pane->OnUpdate();
    }
    return ok;
}

// Reads into temporaries and moves them into the document only after Import succeeds. The return
// value is false when the file could not be opened or Import refused it; other failures are
// thrown.
bool CZeltaDoc::ReadIntoWindow(std::int32_t type, const QString& path)
{
    CCrystal newCrystal;
    CPlotSettings newPlot(plot); // what the file does not carry keeps its value
    CWindowState newWindow(false);
    std::unique_ptr<CZeltaFile> file = CreateFileObject(type);
    if (!file) QVThrow<CQVXFileUnsupportedType>(2, 0, __LINE__, path.toStdU16String());

    CFileException error;
    if (!file->Open(path.toStdU16String(), CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary, &error)) {
        error.Report();
        return false;
    }
    // The records are replaced only when the whole file was read, so a damaged
    // file leaves the document as it was.
    try {
        if (!file->Import(&newCrystal, &newPlot, &newWindow, 0)) return false;
    } catch (...) {
        file->Abort();
        throw;
    }
    file->Abort();

    const bool session = type == kFileTypeSession;
    // A session brings its own window state and plot settings. For other types newPlot is dropped,
    // so the current settings stay, and the window state starts afresh with the file's base name
    // as title.
    if (session) {
        window = newWindow;
        if (&plot != &newPlot) plot = newPlot;
    } else {
        window = CWindowState(false);
        window.title = QFileInfo(path).completeBaseName().toStdU16String();
    }
    crystal = std::move(newCrystal);
    try {
        OnDatasetRead(path, false);
    } catch (...) {
        // The old crystal is already overwritten and cannot be restored, so the document is
        // emptied rather than left half updated. With imported up and no path, the next save asks
        // for a name and cannot replace the earlier file with an empty document.
        DeleteContents();
        imported = true;
        SetModifiedFlag(true);
        pathName_.clear();
        throw;
    }
    imported = true;
    // SetPathName ran inside OnDatasetRead while imported still had its value from before this
    // read, so the path it may have stored is removed.
    pathName_.clear();
    if (CDiffractWnd* frame = GetDiffractWnd())
        QVSendMessage(frame, QVMsgOrbalinkAction.sync, 0, QVLParam(0x7465726D)); // 'term'
    return true;
}

void CZeltaDoc::OnDatasetRead(const QString& path, bool applyWindowState)
{
    CDiffractWnd* frame = GetDiffractWnd();
    const bool wasModified = modified_;
    // Reflexions that came with the file are kept unless the crystal is marked changed. The
    // metrics are updated before the diffraction, and the mark is then cleared so that the same
    // work is not asked for again.
    if (crystal.changed || crystal.reflexions.empty()) {
        UpdateMetrics(crystal);
        const DiffractionSettings settings = MakeDiffractionSettings(plot);
        UpdateDiffraction(&crystal, &settings);
        crystal.changed = false;
    }
    SetPathName(path, true);

    bool apply = false;
    const bool session = DetectFileType(path.toStdU16String()) == kFileTypeSession;
    if ((applyWindowState || session) && window.frame.width > 0 && window.frame.height > 0) {
        // A place or size from another screen (a session's 16-bit edges reach
        // far past any) is fitted to this one before the window takes it.
        const QRect placed = CZeltaMainFrame::OnScreen(
            QRect(window.frame.left, window.frame.top, window.frame.width, window.frame.height));
        // The right and bottom edges are left plus width and top plus height, because
        // QRect::right() is one less: with left 100 and width 800 it gives 899, while the record
        // gets 900.
        window.frame.SetRECT(
            {placed.left(), placed.top(), placed.left() + placed.width(), placed.top() + placed.height()});
        if (auto prefs = CPreferences::Get()) {
            // SetFromRecords takes over the session's window record; the user's own maximised
            // preference is saved around it so that opening a file does not change it.
            const bool maximized = prefs->MainFrameMaximized.Get();
            prefs->SetFromRecords(nullptr, &window);
            if (frame && !frame->isMaximized())
                frame->SetOwnGeometry(QRect(window.frame.left, window.frame.top, window.frame.width, window.frame.height));
            prefs->MainFrameMaximized.Set(maximized);
        }
        apply = true;
    }
    CQVMsgGeneral(QVMsgDatasetRead.id, QVLParam(this), 0, false).Deliver(CQVMessage::kSent);
    // Has to be raised before the next call, since SetModifiedFlag stores false until a data set
    // has been read.
    datasetRead = true;
    SetModifiedFlag(wasModified);
    if (apply && frame) {
        frame->SetWindowState(window);
        // Showing what was read is no change of the user's.
        SetModifiedFlag(wasModified);
    }
    if (frame) frame->UpdateTitle();
}

void CZeltaDoc::LoadPicture(const QString& path)
{
    // Decoded here rather than on the first paint, so that a damaged file is
    // reported once, outside painting, and the picture shown stays as it was.
    QImage image;
    try {
        image = QVGraphics::LoadImageFromFile(path);
    } catch (const CQVException&) {
        // A decoder's exception is treated like a null image, so both end in the one exception
        // type that OpenDocumentOrPicture handles as an unreadable picture.
        image = QImage();
    }
    if (image.isNull()) QVThrow<CQVXFileCantReadImage>(2, 0, __LINE__, path.toStdU16String());
    // The picture is held as PNG bytes whatever format its file had, so the plot settings carry
    // the image itself as well as its path.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    plot.picture.image.assign(png.begin(), png.end());
    plot.picture.path = CanonicalPath(path).toStdU16String();
    plot.picture.show = true;
    // Raised first so that the modified mark holds even in a window where no crystal was read;
    // SaveModified will then ask about the picture.
    datasetRead = true;
    SetModifiedFlag(true);
    if (CDiffractWnd* frame = GetDiffractWnd()) frame->UpdateDisplay(CImagingPane::kAllLayers, 1, 0, 1);
}

bool CZeltaDoc::OnSaveDocument(const QString& path)
{
    const bool old = saving;
    saving = true;
    // The window's present state is fetched just before writing, so the session records how the
    // window looks now, not when the file was opened.
    if (CDiffractWnd* frame = GetDiffractWnd()) frame->GetWindowState(window);
    if (!window.HasCustomTitle()) window.title = Res(CWindowState::kUntitledId).toStdU16String();
    bool ok = false;
    try {
        ok = CZPSessionFile::SaveSession(path.toStdU16String(), crystal, plot, window);
    } catch (...) {
        ReportCurrent();
        ok = false;
    }
    saving = old;
    // Lowered before the callers reach SetPathName, which would otherwise refuse to record the new
    // path for a crystal that began as an import.
    if (ok) imported = false;
    return ok;
}

bool CZeltaDoc::DoSave(const QString& path, bool replace)
{
    // On failure the method leaves before the path and the modified mark are touched, so the work
    // still counts as unsaved.
    if (!OnSaveDocument(path)) {
        // The writer named the fault; this says what it means for the user's work.
        CQVXSaveFailed failed(2, 0, __LINE__, path.toStdU16String());
        failed.Report();
        return false;
    }
    if (replace) SetPathName(path, true);
    SetModifiedFlag(false);
    return true;
}

bool CZeltaDoc::OnFileSave()
{
    const QFileInfo info(pathName_);
    // Saves in place only to an existing, writable file that is the document's own. A new,
    // imported, deleted or read-only one goes to OnFileSaveAs, where the user can still cancel and
    // make this return false.
    if (!imported && !pathName_.isEmpty() && !info.fileName().isEmpty() && info.exists() && info.isWritable())
        return DoSave(pathName_, true);
    return OnFileSaveAs();
}

bool CZeltaDoc::OnFileSaveAs()
{
    std::u16string ext16;
    GetDefaultExtension(kFileTypeSession, ext16);
    const QString ext = QString::fromStdU16String(ext16);
    QString suggested = pathName_.isEmpty() ? title_ : pathName_;
    if (suggested.isEmpty()) suggested = Res(CWindowState::kUntitledId);
    const QFileInfo si(suggested);
    // Any suffix is exchanged for the session's and the folder is kept: with ".zps", a bare title
    // "quartz" has the path "." and becomes "quartz.zps", while "/data/quartz.zps" comes out
    // unchanged.
    suggested = (si.path() == QStringLiteral(".") ? QString() : si.path() + QLatin1Char('/')) + si.completeBaseName() +
                ext;
    // An empty prompt function counts as a cancelled question.
    QString name = SaveAsPrompt() ? SaveAsPrompt()(*this, suggested) : QString();
    if (name.isEmpty()) return false;
    // Only a name without a suffix is completed: "quartz" becomes "quartz.zps", but "quartz.dat"
    // is kept as typed.
    if (QFileInfo(name).suffix().isEmpty()) name += ext;
    if (!DoSave(name, false)) return false;
    SetPathName(name, true);
    return true;
}

// Only raises the flag; asking about unsaved changes is left to SaveModified, which must be called
// separately.
void CZeltaDoc::OnCloseDocument() { closing = true; }

namespace {
// A count rather than a flag, so that one question ending does not hide another that is still up.
int gSaveQuestionsUp = 0;
}

bool CZeltaDoc::SaveQuestionUp() { return gSaveQuestionsUp > 0; }

bool CZeltaDoc::SaveModified()
{
    unanswered_ = false;
    if (!datasetRead || !IsModified()) return true;
    // The destructor lowers the count even when the prompt throws.
    struct Up {
        Up() { ++gSaveQuestionsUp; }
        ~Up() { --gSaveQuestionsUp; }
    };
    // With no prompt installed the answer stays No, so the caller goes ahead without saving.
    SaveAnswer answer = kSaveNo;
    {
        const Up up;
        if (SaveChangesPrompt()) answer = SaveChangesPrompt()(*this);
    }
    switch (answer) {
    // The count is already down here, so SaveQuestionUp does not report this question while the
    // save runs. A save that fails or is cancelled returns false, just as Cancel does.
    case kSaveYes: return OnFileSave();
    case kSaveNo: return true;
    case kSaveCancel: return false;
    case kSaveUnanswered: unanswered_ = true; return false;
    }
    return false;
}
