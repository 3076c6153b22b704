// "Preferences": the limits of reflexion generation (the minimum d-spacing,
// whether and how far the number of reflexions is limited, whether the
// limit is drawn). "Apply" stores them as preferences and in the plot
// settings of the document in the main window, and recomputes the pattern.
#pragma once
#include "diffraction/DiffractionErrors.h"
#include "toolkit/ToolTipDialog.h"

// A minimum d-spacing that leaves the crystal shown without a reflexion is
// refused, saying which values give a pattern; the stored value stays.
// Arguments: the d-spacing typed, the largest d-spacing of the crystal and
// the figure below which a d-spacing works.
QV_DECLARE_EXCEPTION(CQVXDMinNoReflexions, CQVXDiffWnd, 22786);

class QCheckBox;
class QPushButton;
template <class T>
class CQVEdit;

class CPreferencesDlg : public CToolTipDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 5500;
    // Control ids.
    static constexpr int kShowDMin = 1950, kDMin = 1951, kRestrict = 1952, kMaxNumRefs = 1953;
    // The fields' ranges: a d-spacing above 0 and at least one reflexion, so
    // that the list is always bounded.
    static constexpr float kMinDMin = 0.01f, kMaxDMin = 1000.0f;
    static constexpr int kMinNumRefs = 1;

    explicit CPreferencesDlg(QWidget* parent = nullptr);
    ~CPreferencesDlg() override;

    int GetDialogID() const override { return kDialogId; }

    CQVEdit<float>* DMinField() const { return dMin_; }
    CQVEdit<int>* MaxNumRefsField() const { return maxNumRefs_; }
    QCheckBox* RestrictBox() const { return restrict_; }
    QCheckBox* ShowDMinBox() const { return showDMin_; }
    QPushButton* ApplyButton() const { return apply_; }

    void accept() override;

protected:
    bool OnInitDialog() override;
    // Stores, recomputes and closes; stays open when a field refuses its
    // value or the d-spacing would leave the crystal shown without reflexions
    // (nothing stored or applied), and when the preferences could not be
    // saved (applied, not stored).
    virtual void OnOK();

private:
    // False, after saying why and putting the document's value back into
    // the field, when `dMin` leaves the main window's crystal no reflexion.
    bool LeavesReflexions(float dMin);

    CQVEdit<float>* dMin_ = nullptr;
    CQVEdit<int>* maxNumRefs_ = nullptr;
    QCheckBox* restrict_ = nullptr;
    QCheckBox* showDMin_ = nullptr;
    QPushButton* apply_ = nullptr;
};
