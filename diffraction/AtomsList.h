// The atom list of the crystal editor: one row per site of the asymmetric
// unit, with whether the site is used and which species occupy it (both
// editable), its label, coordinates and displacement values. Rows are the
// editor's copies; the crystal is written only when the editor's OK runs.
#pragma once
#include <string>
#include <vector>

#include "crystallography/Crystal.h"
#include "diffraction/SiteOccupancy.h"
#include "toolkit/SubEditList.h"

class CAtomsList : public CSubEditList {
    Q_OBJECT
public:
    // Columns (1-based, as the cell operations count them).
    enum Column : int {
        kUse = 1,
        kSite = 2,
        kOccupancy = 3,
        kX = 4,
        kY = 5,
        kZ = 6,
        kB11 = 7,
        kB23 = 12,
        kUiso = 13,
    };
    static constexpr int kPlainColumns = 6, kDisplacementColumns = 13;

    struct AtomRow {
        int site = 0;
        std::u16string label;
        float x = 0.0f, y = 0.0f, z = 0.0f;
        std::vector<SiteSpecies> species;
        float iso = 0.0f;
        float aniso[6] = {}; // 11, 22, 33, 12, 13, 23
        bool use = false;
    };

    explicit CAtomsList(QWidget* parent = nullptr);

    // One row per site, in site order; `displacements` picks 13 columns over 6.
    void Load(const CCrystal& crystal);
    bool ShowsDisplacements() const { return displacements_; }
    // The column count the crystal asks for.
    static int ColumnCountFor(const CCrystal& crystal);
    static AtomRow RowFromSite(const CCrystal::SiteRec& site, int index);

    std::vector<AtomRow>& Rows() { return rows_; }
    const std::vector<AtomRow>& Rows() const { return rows_; }

    // Whether row a sorts before row b by the column; a total order (ties
    // broken by site), so sorting never depends on the rows' earlier order.
    static bool RowLess(const AtomRow& a, const AtomRow& b, int column);

    bool GetColumns(std::vector<ColumnDesc>& columns, bool& stretch, int& stretchColumn) override;
    bool IsCellEditable(int row, int column) override;
    bool IsColumnVisible(int column) override;
    bool IsColumnSortable(int column) override;
    void CellText(int row, int column, bool set, QString& text) override;
    void CellCheckValue(int row, int column, bool set, std::uint32_t* value) override;
    void SortByColumn(int column, bool ascending) override;

private:
    std::vector<AtomRow> rows_;
    bool displacements_ = false;
};
