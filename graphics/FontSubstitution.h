// Faces that documents written on another platform name, mapped to faces of
// this one in order of preference, and the one place that says whether a face
// is installed: the font database has the family, or has the metric-compatible
// family that fontconfig puts in its place ("Arial" is drawn with "Liberation
// Sans" at the same widths). Tests give their own list of families.
#pragma once
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace QVGraphics {

struct FontSubstitution {
    const char16_t* sourceFace;
    const char16_t* windowsFace;
};

extern const std::array<FontSubstitution, 27> kFontSubstitutions;

// True when a font of the family can be made from an installed face.
bool IsFontFamilyInstalled(const QString& family);

// The installed families: the injected list, else the font database's.
QStringList InstalledFontFamilies();

// Replaces the installed families (the font database's when unset); also
// empties the face resolver's cache.
void SetInstalledFontFamilies(std::optional<QStringList> families);

// The table walk on its own: hyphens become blanks; the face itself when
// installed, else the first installed substitute of a row whose source face
// begins with the face (case-sensitive). Empty when none.
QString SubstituteFontFace(const QString& face);

} // namespace QVGraphics
