/*
 * Runs the open and save dialogs on top of Qt's widget-based file dialog. The constructor turns
 * the pipe-form filter into parallel entry lists and a null-separated copy; DoModal then restores
 * folder and filter from the preferences, runs the dialog and stores both again after acceptance.
 * While the dialog is up, accept() sends the typed names through OnFileNameOK, which refuses them
 * or leaves the final paths in chosen_ for GetPathNames. The export helpers fill a request from a
 * type code and drive the same dialog, with the name's extension tied to the selected filter.
 */
#include "toolkit/QVFileDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>

#include <memory>

#include "framework/AppPreferences.h"
#include "framework/PathUtils.h"
#include "graphics/ImageFiles.h"
#include "platform/ResString.h"

namespace {

std::function<int(const QString&)>& TypeLookup()
{
    // Built at the first call, so a lookup can be installed at any point of start-up. It is empty
    // until then, and callers test it before calling it.
    static std::function<int(const QString&)> lookup;
    return lookup;
}

std::function<bool(int, QString&, QString&)>& TemplateLookup()
{
    static std::function<bool(int, QString&, QString&)> lookup;
    return lookup;
}

// The texts of a pipe-form filter up to its first empty one.
QStringList FilterTexts(const QString& pipeFilter)
{
    QStringList texts;
    // split keeps empty pieces, so "A|*.a||B|*.b" gives just "A" and "*.a", and a trailing '|'
    // adds nothing. An empty filter gives an empty list.
    for (const QString& t : pipeFilter.split(u'|')) {
        if (t.isEmpty()) break;
        texts << t;
    }
    return texts;
}

// Ends a pipe-form filter with exactly one '|' after its last text, so that
// more entries can follow it.
QString OpenEnded(const QString& pipeFilter)
{
    const QStringList texts = FilterTexts(pipeFilter);
    // "A|*.a" and "A|*.a||" both become "A|*.a|".
    return texts.isEmpty() ? QString() : texts.join(u'|') + u'|';
}

} // namespace

CQVFileDialog::CQVFileDialog(bool open, const QString& defaultExt, const QString& fileName, unsigned flags,
                             const QString& filter, QWidget* parent)
    : QFileDialog(parent ? parent : GetMainWnd()), open_(open),
      flags_(flags | kExplorer | kPathMustExist | kHideReadOnly | (open ? 0u : unsigned(kOverwritePrompt))),
      pipeFilter_(filter)
{
    // The methods below find the name field by its object name "fileNameEdit", which belongs to
    // Qt's own widgets, so a native dialog would break them.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::HideNameFilterDetails);
    setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (open) setFileMode((flags_ & kAllowMultiSelect) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    else setFileMode(QFileDialog::AnyFile);
    // The initialiser adds kOverwritePrompt to every save dialog, so this switches the question
    // off just for open dialogs that did not pass the flag.
    if (!(flags_ & kOverwritePrompt)) setOption(QFileDialog::DontConfirmOverwrite);
    if (!open && !defaultExt.isEmpty()) setDefaultSuffix(defaultExt.startsWith(u'.') ? defaultExt.mid(1) : defaultExt);

    const QStringList texts = FilterTexts(filter);
    // Texts go in pairs and a last one without a partner makes no entry. Position i in the three
    // lists is filter index i + 1 everywhere else.
    for (qsizetype i = 0; i + 1 < texts.size(); i += 2) {
        descriptions_ << texts[i];
        patterns_ << texts[i + 1];
        // The description is shown as written; the patterns in the
        // parentheses (hidden) are the ones Qt filters with.
        QString patterns = texts[i + 1];
        patterns.replace(u';', u' ');
        // "Text" with "*.txt;*.log" becomes "Text (*.txt *.log)".
        qtFilters_ << texts[i] + QStringLiteral(" (") + patterns.simplified() + u')';
    }
    // Each text ends with a null and one more closes the list, so "A|*.a" is stored as A, null,
    // *.a, null, null.
    for (const QString& t : texts) nulFilter_ += t + QChar(0);
    nulFilter_ += QChar(0);
    if (!qtFilters_.isEmpty()) setNameFilters(qtFilters_);
    if (!fileName.isEmpty()) selectFile(fileName);
    // Kept because DoModal may change the directory later and must then select the name again in
    // the new folder.
    initialName_ = fileName;
    nameHasFolder_ = fileName.contains(u'/');

    if (const std::shared_ptr<CPreferences> prefs = CPreferences::Get()) {
        const QString folder = prefs->LastVisitedFolder.Get().path;
        // A remembered folder that is gone is replaced by the documents folder, or by an empty
        // path, for which DoModal leaves the directory alone.
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            prefs->LastVisitedFolder.Set(CQVPath(!docs.isEmpty() && QFileInfo(docs).isDir() ? docs : QString()));
        }
    }
}

CQVFileDialog::~CQVFileDialog() = default;

std::uint32_t CQVFileDialog::FilterKey(const QString& pipeFilter)
{
    const QStringList texts = FilterTexts(pipeFilter);
    if (texts.isEmpty()) return 0;
    // The arithmetic wraps at 32 bits; "A" alone gives 5381 * 33 + 65 = 177638. Keys are kept in
    // the preferences, so a change to this computation would orphan the remembered filters. With
    // separators left out, "AB|C" and "A|BC" share a key.
    std::uint32_t h = 5381;
    for (const QString& t : texts)
        for (QChar c : t) h = h * 33u + c.unicode();
    return h;
}

void CQVFileDialog::SetFileTypeLookup(std::function<int(const QString&)> lookup) { TypeLookup() = std::move(lookup); }

void CQVFileDialog::SetTemplateLookup(std::function<bool(int, QString&, QString&)> lookup)
{
    TemplateLookup() = std::move(lookup);
}

// chosen_ holds the names of the last OnFileNameOK run, made absolute and completed; while it is
// empty, Qt's selection answers.
QStringList CQVFileDialog::GetPathNames() const { return chosen_.isEmpty() ? selectedFiles() : chosen_; }

QString CQVFileDialog::GetPathName() const
{
    const QStringList files = GetPathNames();
    return files.isEmpty() ? QString() : files.first();
}

int CQVFileDialog::SelectedFilterIndex() const
{
    // Qt gives the text as shown, which hides the parenthesised patterns.
    const QString shown = selectedNameFilter().trimmed();
    // The first match wins, so of two entries with the same description the earlier index is
    // returned.
    for (qsizetype i = 0; i < qtFilters_.size(); ++i)
        if (shown == qtFilters_[i] || shown == descriptions_[i].trimmed()) return int(i) + 1;
    return 0;
}

int CQVFileDialog::RememberedFilterIndex(std::uint32_t key)
{
    // Stays 0 without preferences or without a record for the key, and DoModal then selects no
    // filter itself. Of several records with one key the last counts.
    int index = 0;
    if (const std::shared_ptr<CPreferences> prefs = CPreferences::Get())
        for (const FilterSelRec& r : prefs->LastFileType.Get())
            if (r.filterKey == key) index = r.filterIndex;
    return index;
}

QString CQVFileDialog::EntryExtension(const QString& pipeFilter, int index)
{
    const QStringList texts = FilterTexts(pipeFilter);
    // Entry n has its description at 2n - 2 and its patterns at 2n - 1, so 2n texts must exist. In
    // "A|*.a;*.b|B|*.c" index 1 gives "a", index 2 gives "c" and index 3 is out of range.
    if (index < 1 || 2 * index > texts.size()) return QString();
    const QString first = texts[2 * index - 1].section(u';', 0, 0).trimmed();
    const QString extension = first.startsWith(QLatin1String("*.")) ? first.mid(2) : QString();
    return extension.contains(u'*') || extension.contains(u'?') ? QString() : extension;
}

void CQVFileDialog::FollowSelectedType()
{
    const QString extension = EntryExtension(pipeFilter_, SelectedFilterIndex());
    if (extension.isEmpty()) return;
    // Set even when the name field is empty, so that TypedFiles can add the extension to a name
    // typed later.
    setDefaultSuffix(extension);
    auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit || edit->text().trimmed().isEmpty()) return;
    QString name = edit->text().trimmed();
    // An extension of one of the offered types gives way; any other dot is
    // part of the name.
    const qsizetype slash = name.lastIndexOf(u'/');
    const qsizetype dot = name.lastIndexOf(u'.');
    // The dot must stand after the first character of the file name, so ".notes" keeps its whole
    // name. Without a slash, slash is -1 and the test reads dot > 0.
    if (dot > slash + 1) {
        QString pipe;
        FilterToPipeText(nulFilter_, pipe);
        if (FilterMatchesExtension(name.mid(dot), pipe, true)) name.truncate(dot);
    }
    // With png selected and svg also offered, "plan.svg" becomes "plan.png", while "plan.v2"
    // becomes "plan.v2.png".
    edit->setText(name + u'.' + extension);
}

void CQVFileDialog::ShowAlert(CQVException&& error) { error.Report(); }

int CQVFileDialog::DoModal()
{
    const std::shared_ptr<CPreferences> prefs = CPreferences::Get();
    const std::uint32_t key = FilterKey(pipeFilter_);
    if (prefs) {
        const QString folder = prefs->LastVisitedFolder.Get().path;
        // A file name given with its own folder keeps that folder.
        if (!folder.isEmpty() && QFileInfo(folder).isDir() && !nameHasFolder_) {
            setDirectory(folder);
            if (!initialName_.isEmpty()) selectFile(initialName_);
        }
        if (filterIndex_ == 0 || filterIndex_ == -1) filterIndex_ = RememberedFilterIndex(key);
    }
    // Filter indexes count from 1 and the list from 0. A remembered or preset index outside the
    // list leaves Qt's selection as it is.
    if (filterIndex_ >= 1 && filterIndex_ <= qtFilters_.size()) selectNameFilter(qtFilters_[filterIndex_ - 1]);
    // Has to follow selectNameFilter, because it reads the selected filter.
    if (followType_) FollowSelectedType();

    const int result = exec() == QDialog::Accepted ? kIDOK : kIDCANCEL;
    if (result != kIDOK) return result;
    filterIndex_ = SelectedFilterIndex();
    const QString path = GetPathName();
    const QFileInfo info(path);
    // The answer is still kIDOK, but a path that does not exist changes neither the remembered
    // folder nor the filter.
    if (open_ && !info.exists()) return result;
    const QString folder = info.absolutePath();
    if (prefs && QFileInfo(folder).isDir()) {
        prefs->LastVisitedFolder.Set(CQVPath(folder));
        std::vector<FilterSelRec> recs = prefs->LastFileType.Get();
        bool found = false;
        for (FilterSelRec& r : recs) {
            // Every record with the key is updated, since RememberedFilterIndex trusts the last
            // one. recs is a copy and takes effect through Set below.
            if (r.filterKey != key) continue;
            r.filterIndex = filterIndex_;
            found = true;
        }
        if (!found) recs.push_back({key, filterIndex_});
        prefs->LastFileType.Set(recs);
    }
    return result;
}

QStringList CQVFileDialog::TypedFiles() const
{
    const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString text = edit ? edit->text().trimmed() : QString();
    if (text.isEmpty()) return selectedFiles();
    QStringList names;
    if (text.startsWith(u'"')) {
        // Several names stand in the field as "a.txt" "b.txt"; the text inside each pair of quotes
        // is one name. Unquoted text is a single name, spaces included.
        static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
        for (auto it = quoted.globalMatch(text); it.hasNext();) names << it.next().captured(1);
    } else {
        names << text;
    }
    const QDir folder = directory();
    QStringList files;
    for (QString name : names) {
        // In a save dialog with suffix "txt", "plan" becomes "plan.txt", but "plan.v2" has a dot
        // already and is left for OnFileNameOK to judge.
        if (!open_ && !defaultSuffix().isEmpty() && !QFileInfo(name).fileName().contains(u'.'))
            name += u'.' + defaultSuffix();
        files << QDir::cleanPath(folder.absoluteFilePath(name));
    }
    return files;
}

bool CQVFileDialog::OnFileNameOK()
{
    // What the user typed counts, not what the list happens to highlight.
    const QStringList files = TypedFiles();
    chosen_ = files;
    // Nothing typed and nothing selected keeps the dialog open without an alert.
    if (files.isEmpty()) return true;
    // With several names each must exist as typed; the first missing one raises the alert, and no
    // extension is completed.
    if (open_ && files.size() > 1) {
        for (const QString& f : files) {
            if (QFileInfo::exists(f)) continue;
            ShowAlert(CQVXFileOpenMultiBadName(1, 0, __LINE__));
            return true;
        }
        return false;
    }
    const QString name = files.first();
    const QString fileName = QFileInfo(name).fileName();
    // Searched in the file name alone, so a dot in a folder's name does not count. "a.tar.gz"
    // gives ".gz" and "plan." gives ".".
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : fileName.mid(dot);

    if (extension.isEmpty() || extension == QLatin1String(".")) {
        if (!open_) {
            ShowAlert(CQVXFileSaveAsNeedExt(1, 0, __LINE__));
            return true;
        }
        if (QFileInfo::exists(name)) return false;
        QString pattern;
        if (GetFilterExtension(nulFilter_, SelectedFilterIndex(), pattern)) {
            // The final dot is dropped so that "plan." is tried as "plan.txt" and not "plan..txt".
            const QString base = name.endsWith(u'.') ? name.chopped(1) : name;
            // A pattern "*.txt;*.log" splits into ".txt" and ".log"; they are tried in that order
            // and the first existing file wins.
            for (const QString& piece : pattern.split(QRegularExpression(QStringLiteral("[*;]")), Qt::SkipEmptyParts)) {
                const QString candidate = base + (piece.startsWith(u'.') ? piece : u'.' + piece);
                if (!QFileInfo(candidate).isFile()) continue;
                // The name field takes the whole path (Qt leaves a focused
                // field's text alone in selectFile).
                selectFile(candidate);
                if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(candidate);
                chosen_ = QStringList{candidate};
                return false;
            }
        }
        ShowAlert(CQVXFileNotFound(1, 0, __LINE__));
        return true;
    }
    if (!open_) {
        QString pipe;
        FilterToPipeText(nulFilter_, pipe);
        // The test is given the whole filter list, not just the selected entry.
        if (FilterMatchesExtension(extension, pipe, true)) return false;
        ShowAlert(CQVXFileSaveAsBadExt(1, 0, __LINE__));
        return true;
    }
    if (QFileInfo::exists(name)) return false;
    ShowAlert(CQVXFileNotFound(1, 0, __LINE__));
    return true;
}

void CQVFileDialog::accept()
{
    const QStringList files = TypedFiles();
    // A folder typed or chosen is entered by the dialog itself.
    if (files.size() == 1 && QFileInfo(files.first()).isDir()) {
        QFileDialog::accept();
        return;
    }
    // Runs before Qt's accept, because it may put a completed path into the name field.
    if (OnFileNameOK()) return;
    QFileDialog::accept();
}

void CQVFileDialog::showEvent(QShowEvent* event)
{
    QFileDialog::showEvent(event);
    // Centred at the first show only, so a dialog the user has moved stays where it is when shown
    // again.
    if (centred_) return;
    centred_ = true;
    QWidget* over = parentWidget() ? parentWidget()->window() : GetMainWnd();
    if (!over || over == this || !over->isVisible()) return;
    QRect r = geometry();
    r.moveCenter(over->frameGeometry().center());
    move(r.topLeft());
}

bool CQVFileDialog::GetTemplateFilter(const QString& templateFilterName, QString& out)
{
    out.clear();
    if (templateFilterName.isEmpty()) return false;
    // The last pair of parentheses counts: "Data (old) (*.dat)" gives "*.dat". Without a pair the
    // pattern is empty, and "Notes" gives "Notes||".
    const qsizetype open = templateFilterName.lastIndexOf(u'(');
    const qsizetype close = templateFilterName.lastIndexOf(u')');
    const QString pattern = open >= 0 && close > open ? templateFilterName.mid(open + 1, close - open - 1) : QString();
    out = templateFilterName + u'|' + pattern + u'|';
    return !out.isEmpty();
}

QString CQVFileDialog::CleanFileName(const QString& name)
{
    // The two strings match by position and must keep equal lengths; "a/b:c" becomes "a&b-c".
    static const QString kIllegal = QStringLiteral("\\/:*?\"<>|");
    static const QString kReplacement = QStringLiteral("&&-+!'[]!");
    QString out = name;
    for (QChar& c : out) {
        const qsizetype i = kIllegal.indexOf(c);
        if (i >= 0) c = kReplacement[i];
    }
    return out;
}

void CQVFileDialog::FillExportRequest(ExportRequest& r, int fileType)
{
    // Noted before the filter is filled in, because a filter supplied by the caller gets no
    // all-files entry, even when addAllFiles is set.
    const bool hadFilter = !r.filter.isEmpty();
    if (fileType != 0) {
        QString filter, description, suffix;
        const QString image = QStringLiteral("Image file"), imageSuffix = QStringLiteral(" Image");
        switch (fileType) {
        case 43: filter = Res(1326), description = image, suffix = imageSuffix; break;
        case 45: filter = Res(1315), description = QStringLiteral("SVG vector graphics"), suffix = imageSuffix; break;
        case 46: filter = Res(1327), description = image, suffix = imageSuffix; break;
        case 47: filter = Res(1313), description = QStringLiteral("Web page"), suffix = Res(1316); break;
        case 49:
            QVGraphics::BuildImageFileFilter(false, filter, false);
            description = image, suffix = imageSuffix;
            break;
        case 50: filter = Res(1314), description = image, suffix = imageSuffix; break;
        case 54: filter = Res(1328), description = image, suffix = imageSuffix; break;
        case 57: filter = Res(1325), description = QStringLiteral("Text file"), suffix = Res(1322); break;
        case 58: filter = Res(1329), description = image, suffix = imageSuffix; break;
        default: {
            QString filterName, newName;
            if (TemplateLookup() && TemplateLookup()(fileType, filterName, newName)) {
                GetTemplateFilter(filterName, filter);
                description = newName;
            }
        }
        }
        // Values the caller supplied win; the table fills just the empty ones.
        if (r.filter.isEmpty()) r.filter = filter;
        if (r.description.isEmpty()) r.description = description;
        if (r.nameSuffix.isEmpty()) r.nameSuffix = suffix;
    }
    if (!r.filter.isEmpty()) {
        // Entries are appended after the last one, not after a list's end.
        r.filter = OpenEnded(r.filter);
        if (!hadFilter && r.addAllFiles) r.filter += Res(1310);
        // Leaves "A|*.a||", whose empty text is where FilterTexts stops.
        r.filter += u'|';
    }
    if (r.caption.isEmpty()) r.caption = Res(1306).replace(QLatin1String("%s"), r.description);
    if (r.defaultName.isEmpty())
        r.defaultName = (r.documentTitle.isEmpty() ? Res(1120) : r.documentTitle) + r.nameSuffix;
    // A caller's own name is cleaned too. Its slashes become '&', so the name carries no folder
    // and the export dialog can open in the remembered one.
    r.defaultName = CleanFileName(r.defaultName);
}

QString CQVFileDialog::ProposedExportName(ExportRequest request, int fileType)
{
    FillExportRequest(request, fileType);
    int index = RememberedFilterIndex(FilterKey(request.filter));
    // Falls back to the first entry when nothing usable is remembered. The key comes from the
    // filled filter, the same text DoExportDialog gives its dialog.
    if (index < 1 || 2 * index > FilterTexts(request.filter).size()) index = 1;
    const QString extension = EntryExtension(request.filter, index);
    return extension.isEmpty() ? request.defaultName : request.defaultName + u'.' + extension;
}

bool CQVFileDialog::DoExportDialog(QWidget* parent, ExportRequest request, int& fileType, QString& path)
{
    FillExportRequest(request, fileType);
    CQVFileDialog dialog(false, QString(), request.defaultName, 0, request.filter, parent);
    dialog.setWindowTitle(request.caption);
    dialog.followType_ = true;
    // Covers changes of type while the dialog runs; DoModal makes the first adjustment because
    // followType_ is set.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog] { dialog.FollowSelectedType(); });
    if (dialog.DoModal() != kIDOK) return false;
    path = dialog.GetPathName();
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot >= 0 && TypeLookup()) {
        // A lookup result of 0 leaves the caller's fileType unchanged.
        if (const int type = TypeLookup()(fileName.mid(dot))) fileType = type;
    }
    return true;
}
