// The typed preference values: CPrefScalar holds one value of a type,
// CPrefArray a sequence of values in a standard container. Each type fixes its
// registry form (every binary form is the little-endian image of the value,
// padding bytes zeroed), its checksum input and its accessors. Every accessor
// copies the data in or out while it holds the value's own lock; no accessor
// hands out a reference into the value.
#pragma once
#include <QByteArray>
#include <QDate>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTime>

#include <cstdint>
#include <cstring>
#include <deque>
#include <new>
#include <type_traits>
#include <vector>

#include "graphics-types/Color.h"
#include "framework-core/Crc32.h"
#include "framework/PrefValue.h"
#include "records/QVTypes.h"

// A calendar time as the update check keeps it: the eight 16-bit fields of the
// registry form, in order.
struct QVSystemTime {
    std::uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0;
    std::uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
    bool operator==(const QVSystemTime&) const = default;
};

// A file-system path as a preference holds it. It is stored in its folder-token
// form (relative to a well-known user folder) and expanded again when read.
struct CQVPath {
    CQVPath() = default;
    CQVPath(QString p) : path(std::move(p)) {} // NOLINT: a path is its text
    operator const QString&() const { return path; }
    bool operator==(const CQVPath&) const = default;
    QString path;
};

// ---- Binary forms ---------------------------------------------------------------------

namespace PrefBytes {
inline void Put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
inline std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
} // namespace PrefBytes

// The binary registry form of a fixed-size type: kSize bytes, written by
// Encode (every byte, padding included) and read by Decode.
template <class T, class = void>
struct PrefBinaryForm;

template <>
struct PrefBinaryForm<bool> {
    static constexpr std::uint32_t kSize = 1;
    static void Encode(const bool& v, std::uint8_t* p) { p[0] = v ? 1 : 0; }
    static bool Decode(const std::uint8_t* p) { return p[0] != 0; }
};

template <class T>
struct PrefBinaryForm<T, std::enable_if_t<(std::is_integral_v<T> || std::is_enum_v<T>)&&sizeof(T) == 4>> {
    static constexpr std::uint32_t kSize = 4;
    static void Encode(const T& v, std::uint8_t* p) { PrefBytes::Put32(p, std::uint32_t(v)); }
    static T Decode(const std::uint8_t* p) { return T(PrefBytes::Get32(p)); }
};

template <>
struct PrefBinaryForm<float> {
    static constexpr std::uint32_t kSize = 4;
    static void Encode(const float& v, std::uint8_t* p)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        PrefBytes::Put32(p, bits);
    }
    static float Decode(const std::uint8_t* p)
    {
        const std::uint32_t bits = PrefBytes::Get32(p);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
};

// Bytes blue, green, red, alpha.
template <>
struct PrefBinaryForm<QVGraphics::CColor> {
    static constexpr std::uint32_t kSize = 4;
    static void Encode(const QVGraphics::CColor& v, std::uint8_t* p) { PrefBytes::Put32(p, v.argb); }
    static QVGraphics::CColor Decode(const std::uint8_t* p) { return QVGraphics::CColor(PrefBytes::Get32(p)); }
};

// x, y as signed 32-bit.
template <>
struct PrefBinaryForm<QPoint> {
    static constexpr std::uint32_t kSize = 8;
    static void Encode(const QPoint& v, std::uint8_t* p)
    {
        PrefBytes::Put32(p, std::uint32_t(v.x()));
        PrefBytes::Put32(p + 4, std::uint32_t(v.y()));
    }
    static QPoint Decode(const std::uint8_t* p)
    {
        return QPoint(std::int32_t(PrefBytes::Get32(p)), std::int32_t(PrefBytes::Get32(p + 4)));
    }
};

// Left, top, right, bottom as signed 32-bit, right and bottom exclusive.
template <>
struct PrefBinaryForm<QRect> {
    static constexpr std::uint32_t kSize = 16;
    static void Encode(const QRect& v, std::uint8_t* p)
    {
        PrefBytes::Put32(p, std::uint32_t(v.x()));
        PrefBytes::Put32(p + 4, std::uint32_t(v.y()));
        PrefBytes::Put32(p + 8, std::uint32_t(v.x() + v.width()));
        PrefBytes::Put32(p + 12, std::uint32_t(v.y() + v.height()));
    }
    static QRect Decode(const std::uint8_t* p)
    {
        const auto l = std::int32_t(PrefBytes::Get32(p)), t = std::int32_t(PrefBytes::Get32(p + 4));
        const auto r = std::int32_t(PrefBytes::Get32(p + 8)), b = std::int32_t(PrefBytes::Get32(p + 12));
        // Differences of values read from outside are taken in 64 bits.
        const auto w = std::int64_t(r) - l, h = std::int64_t(b) - t;
        const auto clampInt = [](std::int64_t x) {
            return int(x < INT32_MIN ? INT32_MIN : x > INT32_MAX ? INT32_MAX : x);
        };
        return QRect(l, t, clampInt(w), clampInt(h));
    }
    // A window's rectangle: a size below 0, or an edge beyond the largest
    // size Qt gives a window, is damaged. No screen reaches so far, and
    // placing such a rectangle on one (moving it to a screen's edge or centre)
    // would overflow QRect's int arithmetic.
    static constexpr std::int64_t kFarthestEdge = (1 << 24) - 1; // QWIDGETSIZE_MAX
    static bool Fits(const std::uint8_t* p)
    {
        const auto l = std::int32_t(PrefBytes::Get32(p)), t = std::int32_t(PrefBytes::Get32(p + 4));
        const auto r = std::int32_t(PrefBytes::Get32(p + 8)), b = std::int32_t(PrefBytes::Get32(p + 12));
        const auto near = [](std::int32_t edge) { return edge >= -kFarthestEdge && edge <= kFarthestEdge; };
        return near(l) && near(t) && near(r) && near(b) && r >= l && b >= t;
    }
};

template <>
struct PrefBinaryForm<QVSystemTime> {
    static constexpr std::uint32_t kSize = 16;
    static void Encode(const QVSystemTime& v, std::uint8_t* p)
    {
        const std::uint16_t f[8] = {v.year, v.month, v.dayOfWeek, v.day, v.hour, v.minute, v.second, v.milliseconds};
        for (int i = 0; i < 8; ++i) PrefBytes::Put16(p + 2 * i, f[i]);
    }
    static QVSystemTime Decode(const std::uint8_t* p)
    {
        using PrefBytes::Get16;
        return QVSystemTime{Get16(p),     Get16(p + 2),  Get16(p + 4),  Get16(p + 6),
                            Get16(p + 8), Get16(p + 10), Get16(p + 12), Get16(p + 14)};
    }
    // A calendar time that is not one (month 13, hour 25) is damaged: the
    // update check would never find a check due after it.
    static bool Fits(const std::uint8_t* p)
    {
        const QVSystemTime t = Decode(p);
        return QDate::isValid(t.year, t.month, t.day) && QTime::isValid(t.hour, t.minute, t.second, t.milliseconds);
    }
};

// ---- Name and flags fixed by the type -------------------------------------------------

// Values whose constructor fixes the registry name and flags.
template <class T>
struct PrefFixedName;
#define QV_PREF_FIXED_NAME(Type, NameText, FlagBits)                                                                   \
    template <>                                                                                                        \
    struct PrefFixedName<Type> {                                                                                       \
        static constexpr const char16_t* kName = NameText;                                                             \
        static constexpr std::uint16_t kFlags = FlagBits;                                                              \
    }
QV_PREF_FIXED_NAME(QVSystemTime, u"UpdateCheckLastCheck", 0x001C);
QV_PREF_FIXED_NAME(CQVPath, u"LastVisitedFolder", 0x0010);
QV_PREF_FIXED_NAME(std::deque<QVGraphics::CColor>, u"CustomColors", 0x0018);

// The folder-token conversions of a stored path (see PrefInstances.cpp).
QString PrefPathToStored(const QString& path);
bool PrefPathFromStored(const QString& stored, QString& path);

// ---- Scalars ----------------------------------------------------------------------------

template <class T>
class CPrefScalar : public CPrefValue {
    static constexpr bool kText = std::is_same_v<T, QString> || std::is_same_v<T, CQVPath>;

public:
    // The range a stored value must lie in: a value read outside it is
    // damaged (Load gives kInconsistent and keeps the value).
    using Range = bool (*)(const T&);

    CPrefScalar(QString name, std::uint16_t flags, CQVPreferences* owner, Range range = nullptr)
        : CPrefValue(std::move(name), flags, owner), range_(range), value_(Initial())
    {}
    // The forms whose name and flags the type fixes.
    explicit CPrefScalar(CQVPreferences* owner) requires requires
    {
        PrefFixedName<T>::kName;
    } : CPrefScalar(QString::fromUtf16(PrefFixedName<T>::kName), PrefFixedName<T>::kFlags, owner) {}
    // Colours: the store names them; flags 0x0008.
    CPrefScalar(QString name, CQVPreferences* owner) requires std::is_same_v<T, QVGraphics::CColor>
        : CPrefScalar(std::move(name), 0x0008, owner)
    {}
    // A detached copy: the source's name, flags, range and value, no owner.
    CPrefScalar(const CPrefScalar& other)
        : CPrefValue(other.Name(), other.Flags(), nullptr), range_(other.range_), value_(other.Get())
    {}
    // Copies the value only: name, flags and owner stay those of this value.
    CPrefScalar& operator=(const CPrefScalar& other)
    {
        if (this != &other) Set(other.Get());
        return *this;
    }
    ~CPrefScalar() override = default;

    T Get() const
    {
        CMutexLock lock(this);
        return value_;
    }
    T& Get(T& out) const
    {
        CMutexLock lock(this);
        out = value_;
        return out;
    }
    // Stores the value and returns a copy of what is stored.
    T Set(const T& in)
    {
        CMutexLock lock(this);
        value_ = in;
        return value_;
    }
    T& Set(T& out, const T& in)
    {
        CMutexLock lock(this);
        value_ = in;
        out = value_;
        return out;
    }

    // Whether a stored value would load: it lies in the value's range.
    bool InRange(const T& v) const { return !range_ || range_(v); }

    std::uint32_t Checksum(std::uint32_t crc) const override
    {
        CMutexLock lock(this);
        if constexpr (kText) {
            const QString& text = TextOf(value_);
            const qsizetype n = StoredLength(text);
            for (qsizetype i = 0; i < n; ++i) {
                const char16_t c = text.at(i).unicode();
                const std::uint8_t bytes[2] = {std::uint8_t(c), std::uint8_t(c >> 8)};
                crc = CQVCrc32::Update(crc, bytes, 2);
            }
            return crc;
        } else {
            std::uint8_t bytes[PrefBinaryForm<T>::kSize];
            PrefBinaryForm<T>::Encode(value_, bytes);
            return CQVCrc32::Update(crc, bytes, sizeof bytes);
        }
    }

    int Load() override
    {
        if constexpr (kText) {
            QString text;
            const int result = ReadText(text);
            if (result != kLoaded) return result;
            if constexpr (std::is_same_v<T, CQVPath>) {
                QString path;
                if (!text.isEmpty() && !PrefPathFromStored(text, path)) return kInconsistent;
                text = path;
            }
            CMutexLock lock(this);
            value_ = T(text);
            return kLoaded;
        } else {
            QByteArray block;
            const int result = ReadBinary(block);
            if (result != kLoaded) return result;
            if (std::uint32_t(block.size()) != PrefBinaryForm<T>::kSize) return kBadSize;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.constData());
            if constexpr (requires { PrefBinaryForm<T>::Fits(bytes); })
                if (!PrefBinaryForm<T>::Fits(bytes)) return kInconsistent;
            const T v = PrefBinaryForm<T>::Decode(bytes);
            if (!InRange(v)) return kInconsistent;
            CMutexLock lock(this);
            value_ = v;
            return kLoaded;
        }
    }

    void Save() override
    {
        const T v = Get();
        if constexpr (kText) {
            QString text = TextOf(v);
            text.truncate(StoredLength(text));
            if constexpr (std::is_same_v<T, CQVPath>) text = PrefPathToStored(text);
            Write(RegValue::Sz(text));
        } else {
            std::uint8_t bytes[PrefBinaryForm<T>::kSize];
            PrefBinaryForm<T>::Encode(v, bytes);
            Write(RegValue::Binary(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes)));
        }
    }

    std::uint32_t GetCount() const override { return 1; }
    std::uint32_t GetElementSize() const override
    {
        if constexpr (kText) return 4; // as the design counts a text: one pointer
        else return PrefBinaryForm<T>::kSize;
    }

private:
    static T Initial()
    {
        if constexpr (std::is_same_v<T, QVGraphics::CColor>) return QVGraphics::CColor(0xFF000000u);
        else return T{};
    }
    static const QString& TextOf(const T& v)
    {
        if constexpr (std::is_same_v<T, CQVPath>) return v.path;
        else return v;
    }
    // A text is stored up to its first NUL.
    static qsizetype StoredLength(const QString& text)
    {
        const qsizetype nul = text.indexOf(QChar(u'\0'));
        return nul < 0 ? text.size() : nul;
    }

    const Range range_;
    T value_;
};

// ---- Arrays ------------------------------------------------------------------------------

template <class T, class Container>
class CPrefArray : public CPrefValue {
    using Form = PrefBinaryForm<T>;
    static constexpr bool kVector = std::is_same_v<Container, std::vector<T>>;

public:
    CPrefArray(QString name, std::uint16_t flags, CQVPreferences* owner) : CPrefValue(std::move(name), flags, owner) {}
    explicit CPrefArray(CQVPreferences* owner) requires requires
    {
        PrefFixedName<Container>::kName;
    } : CPrefArray(QString::fromUtf16(PrefFixedName<Container>::kName), PrefFixedName<Container>::kFlags, owner) {}
    ~CPrefArray() override = default;

    Container Get() const
    {
        CMutexLock lock(this);
        return items_;
    }
    // A copy of the given elements replaces the stored ones.
    void Set(const Container& items)
    {
        Container copy(items);
        CMutexLock lock(this);
        items_.swap(copy);
    }
    // Vector arrays: with release the storage is freed too, otherwise only the
    // length becomes 0.
    void Clear(bool release) requires kVector
    {
        CMutexLock lock(this);
        if (release) Container().swap(items_);
        else items_.clear();
    }
    std::size_t Capacity() const requires kVector
    {
        CMutexLock lock(this);
        return items_.capacity();
    }
    // The element at the index, the container first grown to index + 1
    // elements with default ones (opaque black for colours) when it is shorter.
    T ElementAt(std::size_t index)
    {
        CMutexLock lock(this);
        while (items_.size() <= index) items_.push_back(Initial());
        return items_[index];
    }
    // Stores an element, growing the container as ElementAt does.
    void SetElementAt(std::size_t index, const T& value)
    {
        CMutexLock lock(this);
        while (items_.size() <= index) items_.push_back(Initial());
        items_[index] = value;
    }
    virtual bool IsEmpty() const
    {
        CMutexLock lock(this);
        return items_.empty();
    }

    std::uint32_t Checksum(std::uint32_t crc) const override
    {
        CMutexLock lock(this);
        std::uint8_t bytes[Form::kSize];
        for (const T& item : items_) {
            Form::Encode(item, bytes);
            crc = CQVCrc32::Update(crc, bytes, sizeof bytes);
        }
        return crc;
    }

    int Load() override
    {
        QByteArray block;
        const int result = ReadBinary(block);
        if (result != kLoaded) return result;
        // An array saved empty: the value keeps what it holds.
        if (block.isEmpty()) return kMissing;
        if (block.size() % Form::kSize != 0) return kBadSize;
        try {
            Container items;
            const auto* p = reinterpret_cast<const std::uint8_t*>(block.constData());
            for (qsizetype at = 0; at < block.size(); at += Form::kSize) {
                if constexpr (requires { Form::Fits(p + at); })
                    if (!Form::Fits(p + at)) return kInconsistent;
                items.push_back(Form::Decode(p + at));
            }
            CMutexLock lock(this);
            items_.swap(items);
        } catch (const std::bad_alloc&) {
            return kInconsistent;
        }
        return kLoaded;
    }

    void Save() override
    {
        QByteArray block;
        {
            CMutexLock lock(this);
            block.resize(qsizetype(items_.size() * Form::kSize));
            auto* p = reinterpret_cast<std::uint8_t*>(block.data());
            for (const T& item : items_) {
                Form::Encode(item, p);
                p += Form::kSize;
            }
        }
        Write(RegValue::Binary(block));
    }

    std::uint32_t GetCount() const override
    {
        CMutexLock lock(this);
        return std::uint32_t(items_.size());
    }
    std::uint32_t GetElementSize() const override { return Form::kSize; }

private:
    static T Initial()
    {
        if constexpr (std::is_same_v<T, QVGraphics::CColor>) return QVGraphics::CColor(0xFF000000u);
        else return T{};
    }

    Container items_;
};
