// The program's open and save dialog, over Qt's own (non-native) file dialog
// so that it behaves alike on every desktop. It adds one remembered folder for
// all file dialogs ("LastVisitedFolder"), a remembered filter per distinct
// filter list ("LastFileType"), checks of the typed name against the selected
// filter with the program's own alerts, completion of names typed without an
// extension when opening, centring over the owner window, and the Export
// dialog built from a file-type code.
//
// Filters are given in the program's pipe form, "description|patterns|...|",
// patterns separated by ';'; they are turned into Qt's filter texts here only.
#pragma once
#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "framework-core/Exception.h"
#include "framework/DocWnd.h"

QV_DECLARE_EXCEPTION(CQVXFileNotFound, CQVXFile, 21102);
QV_DECLARE_EXCEPTION(CQVXFileOpenMultiBadName, CQVXFile, 21108);
QV_DECLARE_EXCEPTION(CQVXFileSaveAsBadExt, CQVXFile, 21110);
QV_DECLARE_EXCEPTION(CQVXFileSaveAsNeedExt, CQVXFile, 21111);

class CQVFileDialog : public QFileDialog {
    Q_OBJECT
public:
    using FilterSelRec = QVFileDialogFilterSelRec;

    // Dialog flags, as callers pass them.
    enum : unsigned {
        kOverwritePrompt = 0x00000002,
        kHideReadOnly = 0x00000004,
        kAllowMultiSelect = 0x00000200,
        kPathMustExist = 0x00000800,
        kFileMustExist = 0x00001000,
        kExplorer = 0x00080000,
    };
    // DoModal's answers.
    enum : int { kIDOK = 1, kIDCANCEL = 2 };

    // `defaultExt` without its dot; `fileName` may hold a folder; `filter` in
    // pipe form (empty for none). Without a parent the main window owns it.
    CQVFileDialog(bool open, const QString& defaultExt, const QString& fileName, unsigned flags, const QString& filter,
                  QWidget* parent = nullptr);
    ~CQVFileDialog() override;

    // Runs the dialog; kIDOK or kIDCANCEL.
    int DoModal();

    bool IsOpenDialog() const { return open_; }
    unsigned Flags() const { return flags_; }
    // The selected filter entry, from 1; 0 (or -1) before DoModal means "the
    // one last used with this filter list".
    int GetFilterIndex() const { return filterIndex_; }
    void SetFilterIndex(int index) { filterIndex_ = index; }
    // The chosen path (the first one when several were selected).
    QString GetPathName() const;
    QStringList GetPathNames() const;
    // The filter's entries: descriptions and pattern lists.
    const QStringList& FilterDescriptions() const { return descriptions_; }
    const QStringList& FilterPatterns() const { return patterns_; }

    // Checks the typed name before the dialog closes; true refuses it (an
    // alert has been shown) and keeps the dialog open.
    bool OnFileNameOK();

    // djb2 over the texts of a pipe-form filter up to its first empty text,
    // separators left out; 0 for an empty filter.
    static std::uint32_t FilterKey(const QString& pipeFilter);
    // "name|pattern|" from a document template's filter name ("Text File
    // (*.txt)" gives "Text File (*.txt)|*.txt|"); the pattern is the text
    // between the last '(' and the last ')'. False when the result is empty.
    static bool GetTemplateFilter(const QString& templateFilterName, QString& out);
    // The default-name rule: characters a file name cannot hold replaced
    // (\ and / by &, : by -, * by +, ? and | by !, " by ', < by [, > by ]).
    static QString CleanFileName(const QString& name);

    struct ExportRequest {
        QString caption;
        QString filter;      // pipe form
        QString description; // names the kind of file in the caption
        QString nameSuffix;  // appended to the default name
        QString defaultName; // empty: the document's title, or "Untitled"
        QString documentTitle;
        bool addAllFiles = false;
    };
    // Fills what the request leaves empty from the file-type code, runs a save
    // dialog and gives the chosen path; `fileType` becomes the type the chosen
    // extension names, when it names one. True when the user chose a file.
    static bool DoExportDialog(QWidget* parent, ExportRequest request, int& fileType, QString& path);
    // What the request is filled with for a code (without running anything).
    static void FillExportRequest(ExportRequest& request, int fileType);
    // The name the export dialog proposes first: the filled default name with
    // the extension of the type it selects first (the one last used with this
    // filter list, else the first).
    static QString ProposedExportName(ExportRequest request, int fileType);

    // The layers above plug in the file-type table and the document templates:
    // the type code an extension (with its dot) names, 0 for none; and the
    // filter name and file-new name of the template of a type.
    static void SetFileTypeLookup(std::function<int(const QString& extension)> lookup);
    static void SetTemplateLookup(std::function<bool(int type, QString& filterName, QString& newName)> lookup);

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int SelectedFilterIndex() const;
    // The export dialog's name follows the selected type: its extension is
    // replaced by the type's, and added to a name typed without one.
    void FollowSelectedType();
    // The first extension of the pipe-form filter's entry (from 1), without
    // its dot; empty for "*.*" or an index out of range.
    static QString EntryExtension(const QString& pipeFilter, int index);
    // The filter index last used with this filter list (0 when none).
    static int RememberedFilterIndex(std::uint32_t key);
    // The names in the name field as full paths (the selection when empty).
    QStringList TypedFiles() const;
    static void ShowAlert(CQVException&& error);

    bool open_;
    unsigned flags_;
    QString pipeFilter_;
    QString nulFilter_;
    QStringList descriptions_;
    QStringList patterns_;
    QStringList qtFilters_;
    int filterIndex_ = 0;
    bool centred_ = false;
    bool nameHasFolder_ = false;
    bool followType_ = false;
    QString initialName_;
    QStringList chosen_; // the accepted names, completed
};
