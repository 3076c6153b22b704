// Scoped pen, brush, font and text-colour changes on a painter, for code that
// draws control parts with plain one-pixel lines, flat fills and the widget
// font. Each guard puts back what the painter held before when it goes out
// of scope. Colours are 0x00BBGGRR values, as stored colours are.
#pragma once
#include <QBrush>
#include <QFont>
#include <QPen>

#include <cstdint>
#include <optional>

class QPainter;

namespace QVGraphics {

// A solid pen one device pixel wide.
class CPenSelector {
public:
    CPenSelector(QPainter* painter, std::uint32_t colorref);
    CPenSelector(const CPenSelector&) = delete;
    CPenSelector& operator=(const CPenSelector&) = delete;
    ~CPenSelector();
    void SetColor(std::uint32_t colorref);

private:
    QPainter* painter_;
    QPen previous_;
};

// 0xFFFFFFFF leaves shapes unfilled; any other value fills them solidly.
class CBrushSelector {
public:
    static constexpr std::uint32_t kHollow = 0xFFFFFFFFu;
    CBrushSelector(QPainter* painter, std::uint32_t colorref);
    CBrushSelector(const CBrushSelector&) = delete;
    CBrushSelector& operator=(const CBrushSelector&) = delete;
    ~CBrushSelector();

private:
    QPainter* painter_;
    QBrush previous_;
};

// Makes the painter's font bold (weight 700) or normal (400). A font counts as
// bold only at weight 700 exactly; when it already is what was asked for,
// nothing changes.
class CFontSelector {
public:
    CFontSelector(QPainter* painter, bool bold);
    CFontSelector(const CFontSelector&) = delete;
    CFontSelector& operator=(const CFontSelector&) = delete;
    ~CFontSelector();
    bool Changed() const { return previous_.has_value(); }

private:
    QPainter* painter_;
    std::optional<QFont> previous_;
};

// Text drawn by a painter takes the pen's colour: this guard sets a font
// and/or a text colour and puts back the previous ones.
class CTextColorSelector {
public:
    CTextColorSelector(QPainter* painter, const std::optional<QFont>& font, std::optional<std::uint32_t> colorref);
    CTextColorSelector(const CTextColorSelector&) = delete;
    CTextColorSelector& operator=(const CTextColorSelector&) = delete;
    ~CTextColorSelector();

private:
    QPainter* painter_;
    std::optional<QFont> previousFont_;
    std::optional<QPen> previousPen_;
};

} // namespace QVGraphics
