// The base of the wavelength dialogs: each sets the radiation wavelength of
// the document in its frame and ends like every dialog that writes the plot
// settings itself (document modified, pattern redrawn, "DocWndModified").
// The X-ray and neutron dialogs are this dialog with one field, which edits
// the wavelength that X-rays and neutrons share.
//
// Writing a wavelength also recomputes the reflexions when the window shows a
// crystal: the wavelength sets the Bragg limit of the list the engine makes,
// so a list made for the old one misses reflexions or holds unreachable ones.
#pragma once
#include "diffraction/DiffractionErrors.h"
#include "toolkit/ToolTipDialog.h"

// A wavelength whose Bragg limit leaves no reflexion of the crystal is
// refused, saying which wavelengths give a pattern; the stored value stays.
// Arguments: the wavelength, the largest d-spacing and the longest usable
// wavelength (exclusive).
QV_DECLARE_EXCEPTION(CQVXWavelengthNoReflexions, CQVXDiffWnd, 22785);

#include <span>

class CPlotSettings;
template <class T>
class CQVEdit;
class QBoxLayout;
class QDialogButtonBox;
class QGroupBox;

class CWavelengthDlg : public CToolTipDialog {
    Q_OBJECT
public:
    // Wavelength fields: range and format.
    static constexpr float kMinWavelength = 0.0001f, kMaxWavelength = 100000.0f;

    // The dialog's texts are strings: its title at `dialogId`, the field's
    // label, unit and the "Presets" group at the three ids after it; a
    // subclass's own labels follow.
    CWavelengthDlg(int dialogId, int fieldId, QWidget* parent);
    ~CWavelengthDlg() override;

    int GetDialogID() const override { return dialogId_; }
    CQVEdit<float>* WavelengthField() const { return wavelength_; }

    // The wavelength the dialog edits for the radiation of the plot
    // settings: electrons, else X-rays and neutrons; 0 for none.
    static float StoredWavelength(const CPlotSettings& plot);

    void accept() override { OnOK(); }

protected:
    bool OnInitDialog() override;
    virtual void OnOK();
    // The fields to commit at OK.
    virtual bool CommitFields();
    // Writes the dialog's values into the plot settings; false when nothing
    // changed that the reflexion list depends on.
    virtual bool WriteValues(CPlotSettings& plot);
    // The field that holds the wavelength whose Bragg limit bounds the list.
    virtual CQVEdit<float>* LimitingField() const { return wavelength_; }
    // After writing, before the redraw.
    virtual void AfterWrite() {}

    // One preset button: its control (its caption is the string of that id)
    // and the value it puts in a field.
    struct Preset {
        int id;
        float value;
    };

    // The main column, between the fields and the OK and Cancel buttons.
    QBoxLayout* Body() const { return body_; }
    // The "Presets" group: a button per preset, three to a row, each putting
    // its value in `field`.
    void AddPresets(std::span<const Preset> presets, CQVEdit<float>* field);

    // The texts after the title, by their offset from the dialog's id.
    static constexpr int kLabelText = 1, kUnitText = 2, kPresetsText = 3;

    int dialogId_;
    CQVEdit<float>* wavelength_ = nullptr;
    bool initialised_ = false;

private:
    // False, after saying why and putting the stored value back into the
    // limiting field, when the values written into `trial` would leave the
    // window's crystal without a reflexion because of the wavelength.
    bool LeavesReflexions(const CPlotSettings& stored, const CPlotSettings& trial);

    QBoxLayout* body_ = nullptr;
};
