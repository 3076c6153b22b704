// Where the document's records take their defaults from. The application's
// preference set implements this (framework/), and registers itself as the
// process-wide source; the records therefore never depend on the framework.
// With no source registered, records asked for preference defaults keep their
// built-in values.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "graphics-types/Color.h"
#include "graphics-types/QVRect.h"

class CRecordDefaults {
public:
    virtual ~CRecordDefaults() = default;

    // Each reads the value of the given registry name. When the source holds no
    // value of that name and kind, it returns false and leaves the output alone.
    virtual bool GetBool(std::u16string_view name, bool& out) const = 0;
    // int values and the QVTypes enums (32-bit codes).
    virtual bool GetInt(std::u16string_view name, std::int32_t& out) const = 0;
    virtual bool GetUInt(std::u16string_view name, std::uint32_t& out) const = 0;
    virtual bool GetFloat(std::u16string_view name, float& out) const = 0;
    virtual bool GetColor(std::u16string_view name, std::uint32_t& argb) const = 0;
    virtual bool GetPoint(std::u16string_view name, std::int32_t& x, std::int32_t& y) const = 0;
    // Edges left, top, right, bottom (right and bottom exclusive).
    virtual bool GetRect(std::u16string_view name, std::int32_t& left, std::int32_t& top, std::int32_t& right,
                         std::int32_t& bottom) const = 0;
    virtual bool GetText(std::u16string_view name, std::u16string& out) const = 0;
};

// The process-wide source. A reader keeps the returned pointer while it reads,
// so a source replaced meanwhile stays alive until the reader lets it go.
std::shared_ptr<const CRecordDefaults> GetRecordDefaults();
void SetRecordDefaults(std::shared_ptr<const CRecordDefaults> source);

// Typed reads of one named value, for the settings tables: true when the
// source holds the value in that form. Enumerations travel as their codes,
// points and rectangles fill every view of the record's type.
inline bool ReadValue(const CRecordDefaults& src, std::u16string_view name, bool& out)
{
    return src.GetBool(name, out);
}
inline bool ReadValue(const CRecordDefaults& src, std::u16string_view name, float& out)
{
    return src.GetFloat(name, out);
}
inline bool ReadValue(const CRecordDefaults& src, std::u16string_view name, std::int32_t& out)
{
    return src.GetInt(name, out);
}
inline bool ReadValue(const CRecordDefaults& src, std::u16string_view name, std::uint32_t& out)
{
    return src.GetUInt(name, out);
}
inline bool ReadValue(const CRecordDefaults& src, std::u16string_view name, std::u16string& out)
{
    return src.GetText(name, out);
}
inline bool ReadValue(const CRecordDefaults& src, std::u16string_view name, QVGraphics::CColor& out)
{
    return src.GetColor(name, out.argb);
}
template <class E>
requires std::is_enum_v<E>
bool ReadValue(const CRecordDefaults& src, std::u16string_view name, E& out)
{
    std::int32_t code = std::int32_t(out);
    if (!src.GetInt(name, code)) return false;
    out = E(code);
    return true;
}
// The integer x and y copied into every view of the point.
inline bool ReadValue(const CRecordDefaults& src, std::u16string_view name, QVGraphics::CQVPoint& out)
{
    std::int32_t x = out.x, y = out.y;
    if (!src.GetPoint(name, x, y)) return false;
    out.x = out.x2 = x;
    out.y = out.y2 = y;
    out.fx = float(x);
    out.fy = float(y);
    out.tag = QVGraphics::CQVPoint::kInSync;
    return true;
}
inline bool ReadValue(const CRecordDefaults& src, std::u16string_view name, QVGraphics::CQVRect& out)
{
    QVGraphics::Edges edges;
    if (!src.GetRect(name, edges.left, edges.top, edges.right, edges.bottom)) return false;
    out.SetRECT(edges);
    return true;
}

// Takes the named value into `field` when the source holds it and `check`
// accepts it; otherwise the field keeps what it held.
template <class T, class Check>
void ReadSetting(const CRecordDefaults& src, std::u16string_view name, T& field, Check check)
{
    T value = field;
    if (ReadValue(src, name, value) && check(value)) field = value;
}
