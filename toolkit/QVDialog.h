// The dialog base with context help, the program's icon, an OK button that
// doubles as the apply button, a modified state mirrored by the OK button,
// and the current document window: a modeless dialog follows whichever
// document window is active through "DocWndActive", "DocWndInactive",
// "DocWndClosed" and "DocWndModified".
//
// The dialog initialises itself (OnInitDialog) once, just before it is first
// shown; until then nothing reacts to document-window changes. The OK button
// is the child with control id 1 (kIDOK); its click and accept() are both
// the OK command.
#pragma once
#include "platform/MessageEvent.h"
#include "toolkit/ContextHelpHelper.h"
#include "toolkit/DialogGuard.h"
#include "toolkit/InitMenuPopupHelper.h"
#include "toolkit/ToolTipHelper.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

class CQVDocWnd;

class CQVDialog : public CQVReceiver<QDialog>,
                  public CContextHelpHelper,
                  public CInitMenuPopupHelper,
                  public CToolTipHelper {
    Q_OBJECT
public:
    explicit CQVDialog(QWidget* parent = nullptr);
    ~CQVDialog() override;

    // Copies the dialog's values into the document (derived dialogs first do
    // their part, then call this): the frame is told "OptionsApplied" and
    // shown; the dialog is no longer modified. True.
    virtual bool Apply();
    virtual int GetDialogID() const = 0;
    // Refills the dialog from the document window and sets the modified state.
    virtual void Reload(bool modified);
    // With `modified` or `force` the state is stored; the OK button follows it.
    virtual void SetModified(bool modified, bool force);
    virtual void OnDocWndActive(CQVDocWnd* window);
    virtual void OnDocWndClosed(CQVDocWnd* window);
    virtual void OnDocWndInactive(CQVDocWnd* window);
    virtual void OnDocWndModified(CQVDocWnd* window);
    // Follows the current document window; derived dialogs refill their controls.
    virtual void UpdateFromDocWnd();
    virtual void UpdateOKButton(bool unused);
    virtual void OnOKCommand();

    // Runs OnInitDialog unless it has run; its result, or true.
    bool InitDialog();
    bool IsInitialized() const { return initialized_; }

    CQVDocWnd* GetCurrentDocWnd() const;
    bool IsModified() const { return modified_; }
    bool HasOKButton() const { return hasOKButton_; }
    void SetHasOKButton(bool has) { hasOKButton_ = has; }
    bool ToolTipsWanted() const { return toolTipsWanted_; }
    void SetToolTipsWanted(bool wanted) { toolTipsWanted_ = wanted; }
    QAbstractButton* GetOKButton() const { return okButton_.data(); }
    bool IsUpdating() const { return updating_.IsHeld(); }
    bool IsHandling() const { return handling_.IsHeld(); }

    // Set by the floating palette once its window exists.
    int created = 0;

    void setVisible(bool visible) override;
    // The OK command (also what the default button and Enter run).
    void accept() override;
    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

protected:
    virtual bool OnInitDialog();
    // Binds the OK button.
    virtual void DoDataExchange();
    // Applies and closes; without an OK button nothing happens.
    virtual void OnOK();

    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

    // Relays the message being handled to every child window.
    void RelayCurrentMessage();

    CDialogGuard updating_;
    CDialogGuard handling_;

private:
    // The frame a document-window message names, when it still exists.
    static CQVDocWnd* DocWndFromParam(QVLParam lParam);
    QVLResult HandleDocWndMessage(void (CQVDialog::*handler)(CQVDocWnd*), unsigned message, QVWParam wParam,
                                  QVLParam lParam);

    QPointer<CQVDocWnd> docWnd_;
    QPointer<QAbstractButton> okButton_;
    QMetaObject::Connection okConnection_;
    bool hasOKButton_ = true;
    bool toolTipsWanted_ = true;
    bool modified_ = false;
    bool initialized_ = false;
    bool initResult_ = true;
    // The message being handled, for relaying.
    unsigned curMessage_ = 0;
    QVWParam curWParam_ = 0;
    QVLParam curLParam_ = 0;
};
