// "Edit Crystal": the lattice parameters of the crystal shown in a
// diffraction window and, per site of the asymmetric unit, whether it is used
// and which species occupy it. Nothing reaches the crystal before OK; OK
// writes the cell and the sites and recomputes the pattern.
#pragma once
#include <array>

#include "diffraction/DiffractionErrors.h"
#include "toolkit/ContextHelpHelper.h"
#include "toolkit/ToolTipDialog.h"

class CAtomsList;
class CCrystal;
class CDiffractWnd;
class CAlphaButton;
class QLabel;
class QPushButton;
template <class T>
class CQVEdit;

// A cell that is not one: an angle not strictly between 0 and 180 degrees,
// or angles that enclose no volume.
QV_DECLARE_EXCEPTION(CQVXCellInvalid, CQVXDiffWnd, 22781);

class CEditCrystal : public CToolTipDialog, public CContextHelpHelper {
    Q_OBJECT
public:
    static constexpr int kDialogId = 5310;
    // Control ids.
    static constexpr int kA = 1700, kB = 1703, kC = 1705;
    static constexpr int kAlpha = 1701, kBeta = 1704, kGamma = 1706;
    static constexpr int kAtomList = 1702;
    static constexpr int kHelpButton = 1150;
    // A cell value that moves by no more than this is not written.
    static constexpr float kCellTolerance = 1e-5f;

    // `frame` is the diffraction window whose crystal is edited.
    explicit CEditCrystal(CDiffractWnd* frame);
    ~CEditCrystal() override;

    int GetDialogID() const override { return kDialogId; }
    int GetHelpCommand(QVLParam lParam) override;

    // Whether the six values make a cell: each angle strictly between 0 and
    // 180 degrees, each length above 0, and a volume above 0.
    static bool IsValidCell(const std::array<float, 6>& cell);

    // The edits in field order a, b, c, alpha, beta, gamma.
    CQVEdit<float>* CellField(int index) const { return cell_[index]; }
    CAtomsList* AtomList() const { return list_; }
    QPushButton* OkButton() const { return ok_; }
    CAlphaButton* HelpButton() const { return help_; }
    CCrystal* Crystal() const { return crystal_; }

    void accept() override;

protected:
    bool OnInitDialog() override;
    // Writes the cell and the sites, recomputes and closes; stays open with
    // an alert when a value is refused, leaving the crystal as it was.
    virtual void OnOK();
    void keyPressEvent(QKeyEvent* e) override;

private:
    void UpdateOkButton();
    // Opens wide enough for every column of the atom list, within the screen.
    void WidenForColumns();
    void ShowHelp();

    CDiffractWnd* frame_ = nullptr;
    CCrystal* crystal_ = nullptr;
    std::array<CQVEdit<float>*, 6> cell_{};
    std::array<QLabel*, 3> angleHeadings_{};
    CAtomsList* list_ = nullptr;
    CAlphaButton* help_ = nullptr;
    QPushButton* ok_ = nullptr;
};
