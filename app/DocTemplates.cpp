/*
 * Keeps the list of file-kind templates and answers lookups on it by kind or path.
 * DocTemplateTable gives the fixed rows, and CreateDocTemplates turns them into CZeltaDocTemplate
 * objects; until it has run, the lookups that walk the list return null. A template reads its
 * texts from one string resource at construction, and filter entries, titles, type names and
 * extension matches are all derived from those fields. The replace flag is separate state, which
 * CReplaceModeScope saves and restores.
 */
#include "app/DocTemplates.h"

#include "graphics/ImageFiles.h"
#include "platform/ResString.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

constexpr std::uint32_t kIdsAllFiles = 1310; // "All Files|*.*|"
constexpr std::uint32_t kIdsUntitled = 1120;

bool gReplaceMode = false;

std::vector<std::unique_ptr<CZeltaDocTemplate>>& TemplateList()
{
    static std::vector<std::unique_ptr<CZeltaDocTemplate>> list;
    return list;
}

} // namespace

CQVDocTemplate::CQVDocTemplate(int resourceId) : resourceId_(resourceId)
{
    // One field per line of the resource, in the order of DocStringIndex. A resource with fewer
    // lines leaves the later indexes out of range, which GetDocString answers with false.
    strings_ = Res(std::uint32_t(resourceId)).split(u'\n');
}

bool CQVDocTemplate::GetDocString(QString& out, int index) const
{
    out.clear();
    if (index < 0 || index >= strings_.size()) return false;
    out = strings_.at(index);
    if (index == kFilterExt) out = out.section(u';', 0, 0);
    return !out.isEmpty();
}

QStringList CQVDocTemplate::Extensions() const
{
    QStringList out;
    if (strings_.size() <= kFilterExt) return out;
    // Splitting at both signs turns ".qvdf;.crystal" into "qvdf" and "crystal". Parts that hold
    // just blanks become empty by the trim and are dropped after the loop.
    for (const QString& part :
         strings_.at(kFilterExt).split(QRegularExpression(QStringLiteral("[.;]")), Qt::SkipEmptyParts))
        out << part.trimmed();
    out.removeAll(QString());
    return out;
}

int CQVDocTemplate::GetFilterEntry(QString& text, bool addAll, bool closeBar) const
{
    QString name;
    const QStringList extensions = Extensions();
    int entries = 0;
    // A template without a filter name or without extensions adds no entry of its own. With the
    // name "Crystal" and the extensions a and b, the text gains "Crystal|*.a;*.b|".
    if (GetDocString(name, kFilterName) && !extensions.isEmpty()) {
        QStringList patterns;
        for (const QString& e : extensions) patterns << QStringLiteral("*.") + e;
        text += name + u'|' + patterns.join(u';') + u'|';
        ++entries;
    }
    if (addAll) {
        text += Res(kIdsAllFiles);
        ++entries;
    }
    if (closeBar && entries > 0) text += u'|';
    return entries;
}

QString CQVDocTemplate::DefaultTitle() const
{
    QString name;
    return GetDocString(name, kDocName) ? name : Res(kIdsUntitled);
}

bool CQVDocTemplate::MatchesExtension(const QString& path) const
{
    QString first;
    if (!GetDocString(first, kFilterExt)) return false;
    const QString name = QFileInfo(path).fileName();
    // The size test keeps out a file whose whole name is the extension text, with nothing in front
    // of it.
    return name.size() > first.size() && name.endsWith(first, Qt::CaseInsensitive);
}

QString CQVDocTemplate::TypeName() const
{
    QString id;
    if (!GetDocString(id, kRegFileTypeId)) return QString();
    // "Zelta.Session.1" names the same type as "Zelta.Session".
    static const QRegularExpression trailingNumber(QStringLiteral("\\.[0-9]+$"));
    id.remove(trailingNumber);
    // "Zelta.Session" gives "session"; an id without a dot is kept whole.
    return id.section(u'.', -1).toLower();
}

bool CZeltaDocTemplate::OnDocumentReplaced(const CBackgroundPictureFlatRec& old, CBackgroundPictureFlatRec& replacement)
{
    if (!replacement.image.empty()) return false;
    const QString path = QString::fromStdU16String(replacement.path);
    // The new document's own picture file is still there: it shows that.
    if (!path.isEmpty() && QFileInfo(path).isFile() && QVGraphics::IsImageFilePath(path)) return false;
    // An old record with neither image nor path has nothing to hand over, so the replacement stays
    // unchanged.
    if (old.image.empty() && old.path.empty()) return false;
    replacement = old;
    return true;
}

const std::vector<DocTemplateRow>& DocTemplateTable()
{
    // The order counts: the templates are built in it, and FindDocTemplateForPath returns the
    // first match.
    static const std::vector<DocTemplateRow> rows = {
        {1001, 1, true, false},   // crystal file
        {1003, 4, true, false},   // crystal file of versions 5 and 6
        {1036, 16, true, true},   // session file
        {1037, 17, false, false}, // diffraction listing
        {1038, 18, false, false}, // zone-axes listing
    };
    return rows;
}

void CreateDocTemplates()
{
    auto& list = TemplateList();
    // Building again would add second copies of the templates to the list.
    if (!list.empty()) return;
    for (const DocTemplateRow& row : DocTemplateTable())
        list.push_back(std::make_unique<CZeltaDocTemplate>(row.resourceId));
}

const std::vector<std::unique_ptr<CZeltaDocTemplate>>& DocTemplates() { return TemplateList(); }

const DocTemplateRow* FindDocTemplateRow(int resourceId)
{
    for (const DocTemplateRow& row : DocTemplateTable())
        if (row.resourceId == resourceId) return &row;
    return nullptr;
}

CZeltaDocTemplate* GetDocTemplateForKind(std::int32_t kind)
{
    // Crystal files written before version 5 open through the crystal template.
    if (kind == 6) kind = 1;
    if (kind == 7) kind = 2;
    for (const auto& t : TemplateList()) {
        if (GetDocTemplateKind(t.get()) == kind) return t.get();
    }
    return nullptr;
}

std::int32_t GetDocTemplateKind(const CQVDocTemplate* docTemplate)
{
    // 0 stands for no template as well as for a resource id without a row; no row of the table
    // uses it as a kind.
    if (!docTemplate) return 0;
    const DocTemplateRow* row = FindDocTemplateRow(docTemplate->ResourceId());
    return row ? row->kind : 0;
}

CZeltaDocTemplate* FindDocTemplateForPath(const QString& path)
{
    for (const auto& t : TemplateList())
        if (t->MatchesExtension(path)) return t.get();
    return nullptr;
}

CZeltaDocTemplate* MainDocTemplate()
{
    for (const auto& t : TemplateList()) {
        const DocTemplateRow* row = FindDocTemplateRow(t->ResourceId());
        if (row && row->mainTemplate) return t.get();
    }
    return nullptr;
}

bool ReplaceMode() { return gReplaceMode; }
void SetReplaceMode(bool replace) { gReplaceMode = replace; }
