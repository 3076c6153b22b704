// The document templates: which file kinds the program opens and lists, with
// the texts of each (filter name and extensions for the file dialogs, the
// file-type id for registration), and the replace flag of the open road.
//
// There is one document and one frame per process: a template opens nothing
// by itself, it names a kind of file. The open road (CZeltaApp::OpenFileOfType)
// reads into the existing window.
#pragma once
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

#include "records/BackgroundPictureFlat.h"

// One row of the template table: the string resource of the template, the
// document kind, whether it is registered by default, and whether it is the
// main (session) template.
struct DocTemplateRow {
    int resourceId;
    std::int32_t kind;
    bool registeredByDefault;
    bool mainTemplate;
};

class CQVDocTemplate {
public:
    // The fields of a template's string, in order.
    enum DocStringIndex {
        kWindowTitle,
        kDocName,
        kFileNewName,
        kFilterName,
        kFilterExt,
        kRegFileTypeId,
        kRegFileTypeName
    };

    explicit CQVDocTemplate(int resourceId);
    virtual ~CQVDocTemplate() = default;

    int ResourceId() const { return resourceId_; }
    // A field of the template's string; the extensions (kFilterExt) only up
    // to the first ";", so matching and default extensions use the first.
    // False when the field is empty.
    bool GetDocString(QString& out, int index) const;
    // Every extension of the template, without dots ("qvdf", "crystal").
    QStringList Extensions() const;
    // Appends "filter name|*.a;*.b|", and with addAll "All Files|*.*|"; with
    // closeBar one more "|" ends the filter. The number of entries written.
    int GetFilterEntry(QString& text, bool addAll, bool closeBar) const;
    // The document name, or "Untitled" when the template has none.
    QString DefaultTitle() const;
    // Whether the path's extension is the template's first one.
    bool MatchesExtension(const QString& path) const;
    // The file-type id as a "DefTypes=" token: without a trailing ".<digits>",
    // the part behind its last ".", lower case ("crystal-5/6").
    QString TypeName() const;

private:
    int resourceId_;
    QStringList strings_;
};

class CZeltaDocTemplate : public CQVDocTemplate {
public:
    using CQVDocTemplate::CQVDocTemplate;

    // After a file replaced what a window showed: a new picture record
    // without an image whose file is gone takes the old picture. True when
    // `replacement` was changed.
    static bool OnDocumentReplaced(const CBackgroundPictureFlatRec& old, CBackgroundPictureFlatRec& replacement);
};

// The five rows, in registration order.
const std::vector<DocTemplateRow>& DocTemplateTable();
// Builds the templates once, in table order (again: nothing happens).
void CreateDocTemplates();
const std::vector<std::unique_ptr<CZeltaDocTemplate>>& DocTemplates();
// The template of a kind (6 is looked up as 1, 7 as 2), or null.
CZeltaDocTemplate* GetDocTemplateForKind(std::int32_t kind);
// The kind of a template's row; 0 for none.
std::int32_t GetDocTemplateKind(const CQVDocTemplate* docTemplate);
// The row of a resource id, or null.
const DocTemplateRow* FindDocTemplateRow(int resourceId);
// The template whose first extension the path has, or null.
CZeltaDocTemplate* FindDocTemplateForPath(const QString& path);
// The main (session) template.
CZeltaDocTemplate* MainDocTemplate();

// Replace mode: the next file replaces what the current window shows. The
// open operations save it on entry and restore it on every exit.
bool ReplaceMode();
void SetReplaceMode(bool replace);
class CReplaceModeScope {
public:
    CReplaceModeScope() : saved_(ReplaceMode()) {}
    explicit CReplaceModeScope(bool replace) : saved_(ReplaceMode()) { SetReplaceMode(replace); }
    ~CReplaceModeScope() { SetReplaceMode(saved_); }
    CReplaceModeScope(const CReplaceModeScope&) = delete;
    CReplaceModeScope& operator=(const CReplaceModeScope&) = delete;

private:
    bool saved_;
};
