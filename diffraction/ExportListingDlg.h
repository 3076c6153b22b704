// The "Export Listing" dialog: the order in which an exported reflexion
// listing is sorted, kept in the plot settings. The frame writes the listing
// when the dialog ends with OK.
#pragma once
#include "toolkit/ToolTipDialog.h"

class QRadioButton;

class CExportListing : public CToolTipDialog {
    Q_OBJECT
public:
    enum ControlId : int { kDSpacing = 1800, kIndices = 1801, kIntensity = 1802 };
    static constexpr int kDialogId = 5330;

    explicit CExportListing(QWidget* parent);
    ~CExportListing() override;
    static CExportListing* CreateObject() { return new CExportListing(nullptr); }

    int GetDialogID() const override { return kDialogId; }
    QRadioButton* Radio(int controlId) const;

    void accept() override { OnOK(); }

protected:
    bool OnInitDialog() override;
    virtual void OnOK();

private:
    QRadioButton* dSpacing_ = nullptr;
    QRadioButton* intensity_ = nullptr;
    QRadioButton* indices_ = nullptr;
};
