// The document's stereogram pole list as the pole editor changes it, and the
// texts of the pole picker's menu.
#pragma once
#include <string>
#include <vector>

#include "crystallography/Crystal.h"
#include "records/PlotSettings.h"

using StereoPole = CPlotSettings::StereoPole;
using StereoPoleList = std::vector<StereoPole>;

// Same indices and same kind; flags and colour do not count.
bool IsSamePole(const StereoPole& a, const StereoPole& b);
// The index of the first record that is the same pole, or -1.
int FindPole(const StereoPoleList& poles, const StereoPole& pole);
// Ascending by |h|, then |k|, then |l|.
void SortPoles(StereoPoleList& poles);

enum class PoleEdit { kDelete, kHide, kShow };
// One pole: Delete removes every record of it; Hide clears showPole and
// showTrace of the first; Show overwrites the first or appends and sorts.
void ApplyPoleEdit(StereoPoleList& poles, const StereoPole& pole, PoleEdit op);
// The same for each symmetry equivalent of the pole in the crystal, in the
// engine's order, indices rounded half away from zero. Indices that round
// to (0 0 0) are skipped.
void ApplyPoleEditWithSymmetry(StereoPoleList& poles, const StereoPole& pole, PoleEdit op, const CCrystal& crystal);

// One item of the picker menu.
struct PickerItem {
    std::string text;
    bool separatorBefore = false;
    int poleIndex = 0;
};
inline constexpr int kPickerMaxItems = 101;

// Field width of the indices: floor(log10(max(1, m))) + 2, m the largest |index|.
int PickerFieldWidth(const StereoPoleList& poles);
// '[' h k l ']' for a direction, blanks round a plane, each index right-aligned.
std::string FormatPickerItem(const StereoPole& pole, int width);
// The items for the list, at most kPickerMaxItems; `omitted` gets the number
// of poles left out.
std::vector<PickerItem> BuildPickerItems(const StereoPoleList& poles, int* omitted);
// Reads an item's (or "(h k l)") text: brackets make a direction. False
// unless three integers were read.
bool ParsePickerText(const std::string& text, int& h, int& k, int& l, bool& isDirection);
