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
