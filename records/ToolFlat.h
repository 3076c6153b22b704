// The saved states of the screen tools: what the plot settings keep of each
// tool, what the session file stores and what the preferences are built from.
// The live tools (tools/) take these names as their nested FlatRec types
// (CTool::FlatRec is CToolFlatRec, CGrid::FlatRec is CGridFlatRec, ...) and
// are built from and saved to them.
//
// The records are polymorphic: a tool's kind is the record's run-time kind.
// The crosshairs keep the plain base record, so a CToolFlatRec that is not one
// of the derived records is the crosshairs' state.
#pragma once
#include <cstdint>
#include <memory>

#include "graphics-types/QVRect.h"
#include "records/QVTypes.h"

class CRecordDefaults;

enum class ToolKind : std::int32_t { Crosshairs, Grid, Protractor, Ruler };

// Folds an angle in degrees into [0, 360): the integer part of |x| modulo 360
// with the sign of x, plus the fraction of x; a negative result gains 360 and
// 360 or more becomes 0. So -30 gives 330 and 720.5 gives 0.5. A value that is
// not finite gives 0.
float FoldDegrees(float degrees);

struct CToolFlatRec {
    static constexpr std::uint32_t kDefaultColor = 0x4C1919FFu; // red 25, green 25, blue 255, alpha 76

    CToolFlatRec() = default;
    CToolFlatRec(const CToolFlatRec&) = default;
    CToolFlatRec& operator=(const CToolFlatRec&) = default;
    virtual ~CToolFlatRec() = default;

    virtual ToolKind Kind() const { return ToolKind::Crosshairs; }
    // A copy of the same run-time kind.
    virtual std::unique_ptr<CToolFlatRec> Clone() const { return std::make_unique<CToolFlatRec>(*this); }

    // Offset of the tool's reference point from the centre of the plot, pixels.
    QVGraphics::CQVPoint position;
    std::uint32_t color = kDefaultColor; // ARGB; its alpha is the tool's opacity
    float bearing = 0.0f;                // degrees clockwise on screen
    bool visible = false;
    bool locked = false;
};

struct CGridFlatRec : CToolFlatRec {
    ToolKind Kind() const override { return ToolKind::Grid; }
    std::unique_ptr<CToolFlatRec> Clone() const override { return std::make_unique<CGridFlatRec>(*this); }

    float beta = 90.0f; // degrees between the X and the Y side
    float lengthX = 200.0f;
    float lengthY = 200.0f;
    std::int32_t numDivisionsX = 4;
    std::int32_t numDivisionsY = 4;
};

struct CProtractorFlatRec : CToolFlatRec {
    ToolKind Kind() const override { return ToolKind::Protractor; }
    std::unique_ptr<CToolFlatRec> Clone() const override { return std::make_unique<CProtractorFlatRec>(*this); }

    float lengthLeft = 200.0f;
    float lengthRight = 200.0f;
    float angle = 90.0f; // degrees
};

struct CRulerFlatRec : CToolFlatRec {
    ToolKind Kind() const override { return ToolKind::Ruler; }
    std::unique_ptr<CToolFlatRec> Clone() const override { return std::make_unique<CRulerFlatRec>(*this); }

    float length = 200.0f; // drawing units, 72 per inch
    std::int32_t numDivisions = 4;
    QVTypes::RulerUnits units = QVTypes::RulerUnits::Millimetres;
    QVTypes::RulerDisplay display = QVTypes::RulerDisplay::TotalLength;
};

// The factory state of a tool of the given kind.
std::unique_ptr<CToolFlatRec> MakeToolFlat(ToolKind kind);

// The state of a tool of the given kind built from the preferences, as a tool
// constructed from them takes it: each tool's own values ("GridOffset",
// "GridColor", ...), bearings folded, the crosshairs made fully opaque. Values
// the source lacks keep their factory state; with no source the result is the
// factory state.
std::unique_ptr<CToolFlatRec> MakeToolFlatFromPrefs(ToolKind kind, const CRecordDefaults* source);

// The record the plot settings keep for a tool's state: the live tool of its
// kind when the tool layer has plugged in its maker, else a copy of the state.
using ToolRecordMaker = std::unique_ptr<CToolFlatRec> (*)(const CToolFlatRec& state);
void SetToolRecordMaker(ToolRecordMaker maker);
std::unique_ptr<CToolFlatRec> MakeToolRecord(const CToolFlatRec& state);
