// The dialog base of the value dialogs: every control gets its tooltip from
// the string table (control id + 8500), and the dialog's pop-up menus get
// their command states before they open.
//
// The dialog initialises itself (OnInitDialog) once, just before it is first
// shown.
#pragma once
#include "platform/MessageEvent.h"
#include "toolkit/InitMenuPopupHelper.h"
#include "toolkit/ToolTipHelper.h"

#include <QDialog>

class CToolTipDialog : public CQVReceiver<QDialog>, public CToolTipHelper, public CInitMenuPopupHelper {
    Q_OBJECT
public:
    explicit CToolTipDialog(QWidget* parent = nullptr);
    ~CToolTipDialog() override;

    // The dialog's template id.
    virtual int GetDialogID() const = 0;

    // Runs OnInitDialog unless it has run; its result, or true.
    bool InitDialog();
    bool IsInitialized() const { return initialized_; }

    void setVisible(bool visible) override;
    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

protected:
    virtual bool OnInitDialog();
    bool event(QEvent* e) override;

private:
    bool initialized_ = false;
    bool initResult_ = true;
};
