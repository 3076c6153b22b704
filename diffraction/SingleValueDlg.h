// The base of the small dialogs that edit one value of the plot settings:
// one numeric field with its format and range, a prompt, a unit and a note,
// optionally a button with a menu of preset values. OK either broadcasts the
// dialog's Change message (the frame stores the value) or, where the dialog
// says so, writes the value itself.
#pragma once
#include <cstdint>

#include "toolkit/ToolTipDialog.h"

class CAlphaButton;
class CPlotSettings;
class CQVRegisteredMessage;
template <class T>
class CQVEdit;
class QLabel;

class CSingleValueDlg : public CToolTipDialog {
    Q_OBJECT
public:
    // The texts are string ids: the title at the dialog's id, then the
    // prompt, unit and note at the three ids after it; 0 for a text the
    // dialog does not show.
    struct Definition {
        int dialogId;
        std::uint32_t title;
        int fieldId;
        const char* format; // given more decimals where a bound needs them
        float minimum, maximum;
        float CPlotSettings::*field;
        // The Change message OK broadcasts; null when the dialog writes the value.
        const CQVRegisteredMessage* change = nullptr;
        std::uint32_t prompt = 0; // text before the field
        std::uint32_t unit = 0;   // text after the field
        std::uint32_t note = 0;   // explanation under the field
        int menuButtonId = 0;     // 0: no preset menu
        int menuId = 0;
    };

    CSingleValueDlg(const Definition& definition, QWidget* parent);
    ~CSingleValueDlg() override;

    int GetDialogID() const override { return def_.dialogId; }
    CQVEdit<float>* Field() const { return field_; }
    CAlphaButton* MenuButton() const { return menuButton_; }
    const Definition& GetDefinition() const { return def_; }

    // A preset of the button's menu: the leading number of the item's text
    // goes into the field when the range takes it. False when the command is
    // not an item of the menu, or its text holds no number.
    bool ApplyPreset(unsigned command);

    void accept() override { OnOK(); }
    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

protected:
    bool OnInitDialog() override;
    virtual void OnOK();
    // What OK does with the committed value.
    virtual void StoreValue(float value);

private:
    Definition def_;
    CQVEdit<float>* field_ = nullptr;
    CAlphaButton* menuButton_ = nullptr;
};

// Registers the preset menus of the value dialogs (thickness, and tilt,
// which the info bar's tilt button shows too) with the toolkit's menu resources.
void RegisterValueDialogMenus();
