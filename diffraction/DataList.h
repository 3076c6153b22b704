// The table of the Data Listing dialog: one row per listed reflexion, eleven
// right-aligned columns, none editable, every one sortable (a stable sort,
// so rows that compare equal keep their order).
#pragma once
#include <vector>

#include "crystallography/Crystal.h"
#include "toolkit/SubEditList.h"

class CDataList : public CSubEditList {
    Q_OBJECT
public:
    enum Column : int {
        kNumber = 1,
        kH,
        kK,
        kL,
        kD,
        kDStar,
        kFRe,
        kFIm,
        kFAbs,
        kPhase,
        kIntensity,
        kColumnCount = kIntensity
    };

    struct Row {
        int status = 0;
        int number = 0;
        int h = 0, k = 0, l = 0;
        float dStar = 0.0f;
        float fRe = 0.0f, fIm = 0.0f;
        float fAbs = 0.0f;
        float phase = 0.0f;     // degrees, [0, 360), to 0.01
        float iOverImax = 0.0f; // the reflexion's intensity over the crystal's largest
        const CCrystal::ReflexionRec* source = nullptr;
    };

    explicit CDataList(QWidget* parent = nullptr);

    // A row for a reflexion numbered `number`; `maxIntensity` of its crystal.
    static Row MakeRow(const CCrystal::ReflexionRec& r, int number, float maxIntensity);
    // The phase of Re + i Im in degrees, rounded to 0.01 and in [0, 360).
    static float PhaseDegrees(float re, float im);

    std::vector<Row> rows;

    // The text of a cell (column 1 to 11) as the table shows it.
    QString CellString(int row, int column) const;
    // Whether row a sorts before row b by the column, ascending.
    static bool Less(const Row& a, const Row& b, int column);

    bool IsCellEditable(int row, int column) override;
    bool IsColumnSortable(int column) override;
    bool GetColumns(std::vector<ColumnDesc>& columns, bool& stretch, int& stretchColumn) override;
    void CellText(int row, int column, bool set, QString& text) override;
    void SortByColumn(int column, bool ascending) override;
};
