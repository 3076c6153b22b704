// The "Data Listing" dialog: the reflexions of the crystal in the frame as a
// sortable table; check boxes add the systematically absent reflexions of
// each kind. "Save..." writes the table, in the order shown, as a text file
// and closes the dialog; a file that cannot be written is reported and the
// dialog stays open, with any old file left as it was.
#pragma once
#include <QString>

#include <functional>

#include "toolkit/ContextHelpHelper.h"
#include "toolkit/ToolTipDialog.h"
#include "resources/menus/CommandIds.h"

class CAlphaButton;
class CDataList;
class CDiffractWnd;
class QCheckBox;
class QPushButton;

class CDataListing : public CToolTipDialog, public CContextHelpHelper {
    Q_OBJECT
public:
    enum ControlId : int {
        kSave = 1,
        kCancel = 2,
        kLatticeType = 1600,
        kOther = 1601,
        kSpacegroup = 1602,
        kList = 1603,
        kHelpButton = 1150,
    };
    static constexpr int kDialogId = 5300;
    static constexpr int kFileType = 57;

    explicit CDataListing(QWidget* parent);
    ~CDataListing() override;
    static CDataListing* CreateObject() { return new CDataListing(nullptr); }

    int GetDialogID() const override { return kDialogId; }
    int GetHelpCommand(QVLParam) override { return static_cast<int>(Cmd::kHelpDataListing); }

    CDataList* List() const { return list_; }
    QCheckBox* Check(int controlId) const;
    QPushButton* SaveButton() const { return save_; }
    QPushButton* CancelButton() const { return cancel_; }
    QSize MinTrackSize() const { return minTrack_; }

    // Fills the rows from the crystal by the check boxes, numbered from 1.
    void Fill();
    // Writes the rows as shown to `path`; false, with the alert shown and the
    // old file kept, when it cannot.
    bool SaveTo(const QString& path, const QString& name);

    // Asks for the file's path given the suggested name; empty cancels.
    // Replaceable by tests.
    using PathPrompt = std::function<QString(QWidget* parent, const QString& suggestedName)>;
    static PathPrompt& SavePathPrompt();

    void accept() override { OnOK(); }

protected:
    bool OnInitDialog() override;
    // F1 asks for the dialog's help page, as the help button does.
    void keyPressEvent(QKeyEvent* event) override;
    virtual void OnOK();

private:
    QString ListingName() const;

    QCheckBox* lattice_ = nullptr;
    QCheckBox* spacegroup_ = nullptr;
    QCheckBox* other_ = nullptr;
    CDataList* list_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
    CAlphaButton* help_ = nullptr;
    QSize minTrack_;
};
