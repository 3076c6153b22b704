// "Set View Direction": three indices taken as a lattice vector [UVW] or as
// the normal N(hkl) of a lattice plane, the menu of common directions, and
// four preset buttons (a, b, c, [111]) that become plane normals while Alt is
// held. OK sends "ChangeViewDir" to the main frame and its children; the
// frame turns the crystal.
#pragma once
#include <QUuid>

#include <array>

#include "diffraction/DiffractionErrors.h"
#include "toolkit/ToolTipDialog.h"
#include "resources/menus/MenuIds.h"

// Three zero indices name no direction; the dialog stays open for correction.
QV_DECLARE_EXCEPTION(CQVXViewDirZero, CQVXDiffWnd, 22784);

class CAlphaButton;
class QLabel;
class QPushButton;
class QRadioButton;
template <class T>
class CQVEdit;

class CViewDirDlg : public CToolTipDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 5420;
    // Control ids.
    static constexpr int kFirstField = 2412, kSecondField = 2414, kThirdField = 2415;
    static constexpr int kFirstHeading = 2402, kSecondHeading = 2403, kThirdHeading = 2404;
    static constexpr int kMenuButton = 2405;
    static constexpr int kByVector = 2413, kByNormal = 2401;
    static constexpr int kPresetA = 2406, kPresetB = 2407, kPresetC = 2408, kPreset111 = 2409;
    static constexpr int kViewGroup = 2400, kPresetGroup = 2410;
    // The menu of common view directions, and its command range.
    static constexpr int kDirectionMenu = MenuId::kViewDirectionIndices;
    // The fields' range.
    static constexpr float kIndexLimit = 100000.0f;

    // `parent` is the main frame; its crystal gives the current direction.
    explicit CViewDirDlg(QWidget* parent = nullptr);
    ~CViewDirDlg() override;

    int GetDialogID() const override { return kDialogId; }

    // A command of the direction menu: its indices in the fields, the vector
    // or normal choice, the captions. False for an id outside the menu.
    bool OnDirectionCommand(unsigned command);
    // A preset button (2406 to 2409): the direction it names (its plane
    // normal with Alt down), applied at once as OK is.
    void OnPresetButton(int controlId, bool altDown);
    // The headings and the preset captions for the current choice and Alt state.
    void RefreshCaptions();
    // The command a preset button runs with and without Alt; 0 for another id.
    static unsigned PresetCommand(int controlId, bool altDown);

    // The three indices as the fields hold them.
    std::array<float, 3> Indices() const;
    bool IsByVector() const;
    bool IsAltDown() const { return altDown_; }

    CQVEdit<float>* Field(int index) const { return fields_[index]; }
    QLabel* Heading(int index) const { return headings_[index]; }
    QPushButton* Preset(int index) const { return presets_[index]; }
    QRadioButton* VectorRadio() const { return byVector_; }
    QRadioButton* NormalRadio() const { return byNormal_; }
    CAlphaButton* MenuButton() const { return menuButton_; }

    bool GetToolTipString(unsigned controlId, QString& text) override;
    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;
    void accept() override;

protected:
    bool OnInitDialog() override;
    // Follows Alt for this dialog also while another window holds the
    // program's Alt listener (the imaging pane keeps it while the dialog it
    // opened is in front).
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Stores "ViewDirByUVW", sends "ChangeViewDir" and closes; stays open
    // when a field holds a value it refuses.
    virtual void OnOK();

private:
    void SetAltDown(bool down);

    std::array<CQVEdit<float>*, 3> fields_{};
    std::array<QLabel*, 3> headings_{};
    std::array<QPushButton*, 4> presets_{};
    QRadioButton* byVector_ = nullptr;
    QRadioButton* byNormal_ = nullptr;
    CAlphaButton* menuButton_ = nullptr;
    bool altDown_ = false;
    bool swallowAlt_ = false;
    QUuid altListener_;
};

// Registers the builder of the menu of common view directions (150); the
// items carry the commands Cmd::kDirection001 to Cmd::kNormal111. Safe to call more than once.
void RegisterViewDirectionMenu();
