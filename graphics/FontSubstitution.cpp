/*
 * Tells whether a font face can be drawn and picks a replacement when it cannot. Lookups go to the
 * injected list when one is set, otherwise to the font database. IsFontFamilyInstalled adds the
 * metric aliases and the dialog fonts, and SubstituteFontFace walks the table through it, so a row
 * can also be met by an alias. A mutex guards the injected list.
 */
#include "graphics/FontSubstitution.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <mutex>

namespace QVGraphics {

const std::array<FontSubstitution, 27> kFontSubstitutions = {{
    {u"American Typewriter", u"Courier New"},
    {u"Andale Mono", u"Lucida Console"},
    {u"Andale Mono", u"Arial"},
    {u"Charcoal", u"Impact"},
    {u"Charcoal", u"Arial Bold"},
    {u"Courier", u"Courier New"},
    {u"Gadget", u"Arial Black"},
    {u"Gadget", u"Arial Bold"},
    {u"Geneva", u"Tahoma"},
    {u"Geneva", u"Verdana"},
    {u"Geneva", u"Arial"},
    {u"Helvetica Narrow", u"Arial Narrow"},
    {u"Helvetica Narrow", u"Arial"},
    {u"Helvetica", u"Arial"},
    {u"Helvetica", u"Trebuchet MS"},
    {u"Helvetica", u"Arial"},
    {u"Lucida Grande", u"Lucida Sans Unicode"},
    {u"Monaco", u"Lucida Console"},
    {u"New Century Schlbk", u"Times New Roman"},
    {u"New York", u"Times New Roman"},
    {u"Palatino", u"Palatino Linotype"},
    {u"Palatino", u"Book Antiqua"},
    {u"Palatino", u"Times New Roman"},
    {u"Times", u"Times New Roman"},
    {u"Times Roman", u"Times New Roman"},
    {u"Times New Roman", u"Times New Roman"},
    {u"Zapf Dingbats", u"Wingdings"},
}};

void ClearFontFaceCache(); // Fonts.cpp

namespace {

// fontconfig's metric aliases for the document faces: the same glyph widths,
// so texts laid out elsewhere keep their lengths.
struct MetricAlias {
    const char16_t* face;
    const char16_t* family;
};
constexpr MetricAlias kMetricAliases[] = {
    {u"Arial", u"Liberation Sans"},
    {u"Arial Narrow", u"Liberation Sans Narrow"},
    {u"Times New Roman", u"Liberation Serif"},
    {u"Courier New", u"Liberation Mono"},
};

std::mutex& FamiliesLock()
{
    static std::mutex m;
    return m;
}

std::optional<QStringList>& InjectedFamilies()
{
    static std::optional<QStringList> families;
    return families;
}

bool HasFamily(const QString& family)
{
    {
        std::lock_guard lock(FamiliesLock());
        // An injected list replaces the database completely, even when it is empty, and works
        // without a GUI application. The lock is released before the database is asked.
        if (const auto& injected = InjectedFamilies()) return injected->contains(family, Qt::CaseInsensitive);
    }
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

} // namespace

QStringList InstalledFontFamilies()
{
    {
        std::lock_guard lock(FamiliesLock());
        if (const auto& injected = InjectedFamilies()) return *injected;
    }
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    return QFontDatabase::families();
}

bool IsFontFamilyInstalled(const QString& family)
{
    if (family.isEmpty()) return false;
    if (HasFamily(family)) return true;
    // The dialog font names no face of its own: fontconfig gives the
    // desktop's sans-serif face for it.
    if (family.compare(u"MS Shell Dlg 2", Qt::CaseInsensitive) == 0 ||
        family.compare(u"MS Shell Dlg", Qt::CaseInsensitive) == 0)
        return !InstalledFontFamilies().isEmpty();
    // Only the question is answered through the alias: with just "Liberation Sans" present,
    // "Arial" counts as installed, and callers go on using the name "Arial".
    for (const MetricAlias& a : kMetricAliases) {
        if (family.compare(QString::fromUtf16(a.face), Qt::CaseInsensitive) == 0)
            return HasFamily(QString::fromUtf16(a.family));
    }
    return false;
}

void SetInstalledFontFamilies(std::optional<QStringList> families)
{
    {
        std::lock_guard lock(FamiliesLock());
        InjectedFamilies() = std::move(families);
    }
    // Remembered faces were resolved against the old list and must go. The cache has its own
    // mutex, taken here only after the families lock is released.
    ClearFontFaceCache();
}

QString SubstituteFontFace(const QString& requested)
{
    QString face = requested;
    face.replace(u'-', u' ');
    if (IsFontFamilyInstalled(face)) return face;
    // Each row's source face begins with the empty string, so without this test an empty request
    // would get the first installed substitute.
    if (face.isEmpty()) return QString();
    for (const FontSubstitution& row : kFontSubstitutions) {
        // The request must be a prefix of the row's name, not the reverse: "Lucida" matches
        // "Lucida Grande", while "Lucida Grande Bold" matches no row. "Times-Roman" arrives here
        // as "Times Roman" and leads to "Times New Roman".
        if (!QString::fromUtf16(row.sourceFace).startsWith(face, Qt::CaseSensitive)) continue;
        const QString candidate = QString::fromUtf16(row.windowsFace);
        if (IsFontFamilyInstalled(candidate)) return candidate;
    }
    return QString();
}

} // namespace QVGraphics
