// The one document of a process: the crystal shown, its plot settings and its
// window state, with the open and save roads that fill and write them.
#pragma once
#include <QString>

#include <cstdint>
#include <functional>

#include "crystallography/Crystal.h"
#include "records/PlotSettings.h"
#include "records/WindowState.h"

class CDiffractWnd;

class CZeltaDoc {
public:
    // Answers of the save-changes question; unanswered: it ended without being
    // shown or answered, which keeps the document as a Cancel does but is none.
    enum SaveAnswer { kSaveYes, kSaveNo, kSaveCancel, kSaveUnanswered };

    CZeltaDoc();
    virtual ~CZeltaDoc();
    CZeltaDoc(const CZeltaDoc&) = delete;
    CZeltaDoc& operator=(const CZeltaDoc&) = delete;

    // Clears the crystal, resets the plot settings and the window state, and
    // redraws the window (marked modified).
    virtual void DeleteContents();
    bool OnNewDocument();
    // Reads a crystal or session file into the document; false when it could not.
    bool OnOpenDocument(const QString& path);
    // Writes the session to `path`; false (reported, nothing replaced) on failure.
    bool OnSaveDocument(const QString& path);
    void OnCloseDocument();
    // Asks to save changes once a data set was read; false when the user
    // cancels or the question went unanswered (SaveQuestionUnanswered).
    bool SaveModified();
    bool SaveQuestionUnanswered() const { return unanswered_; }
    // Whether the save-changes question of some document is up.
    static bool SaveQuestionUp();

    bool IsModified() const { return modified_; }
    // Stored only once a data set has been read; before that, always false.
    void SetModifiedFlag(bool modified = true);
    void SetTitle(const QString& title);
    const QString& GetTitle() const { return title_; }
    // The document as its window's title names it: the title without its
    // extension, or "Untitled" (a picture opened into an empty window).
    QString DisplayName() const;
    void SetPathName(const QString& path, bool addToRecent);
    const QString& GetPathName() const { return pathName_; }
    // The file the document was last read from or saved to, kept also for an
    // imported crystal (whose path is not its own to save over): a print
    // names its job and its alerts after it, as a print run does.
    const QString& SourcePath() const { return sourcePath_; }

    // The frame that shows the document: the one it was attached to, else the
    // main window when that is a diffraction frame.
    CDiffractWnd* GetDiffractWnd() const;
    void AttachFrame(CDiffractWnd* frame) { frame_ = frame; }

    // The application's open road: a picture goes into the current window's
    // document; any other file is detected (typeCode 0) and read into it. An
    // empty path clears the document. Errors are reported once; null then,
    // and `unreadablePicture` (when given) tells a picture file that opened
    // but could not be decoded, which left the window as it was.
    static CZeltaDoc* OpenDocumentOrPicture(std::int32_t typeCode, const QString& path,
                                            bool* unreadablePicture = nullptr);
    // Reads a file into the existing document through temporaries, so a file
    // that cannot be read leaves the document as it was.
    bool ReadIntoWindow(std::int32_t type, const QString& path);
    // Completes every successful read.
    void OnDatasetRead(const QString& path, bool applyWindowState);
    // Loads a picture as the plot's background picture; raises 21086 for a
    // file that cannot be read, leaving the picture as it was.
    void LoadPicture(const QString& path);

    bool OnFileSave();
    bool OnFileSaveAs();
    // Saves under `path`; with `replace` the document takes that path.
    bool DoSave(const QString& path, bool replace);

    // What the user is asked; tests replace them. The save-as question gets
    // the suggested name and returns the chosen one (empty: cancelled).
    static std::function<QString(CZeltaDoc&, const QString& suggested)>& SaveAsPrompt();
    static std::function<SaveAnswer(CZeltaDoc&)>& SaveChangesPrompt();

    bool closing = false;
    bool reading = false;
    bool saving = false;
    bool newInProgress = false;
    bool imported = false;
    bool datasetRead = false;
    CCrystal crystal;
    CPlotSettings plot{false};
    CWindowState window{false};

private:
    bool modified_ = false;
    bool unanswered_ = false;
    QString title_;
    QString pathName_;
    QString sourcePath_;
    CDiffractWnd* frame_ = nullptr;
};
