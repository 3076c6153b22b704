// The File Associations dialog: the user chooses the file types this program
// opens by default. Its choice is carried out at once for the user; no second,
// privileged start is needed for the user's own folders.
#pragma once
#include "toolkit/ToolTipDialog.h"

#include <cstdint>
#include <vector>

class QString;
class QTreeWidget;
class CZeltaCommandLineInfo;

class CFileAssociation : public CToolTipDialog {
    Q_OBJECT
public:
    static constexpr int kIdd = 1020;
    static constexpr int kIdTypeList = 1100;
    static constexpr int kIdChooseAll = 1101;
    static constexpr int kIdChooseNative = 1102;
    static constexpr int kIdChooseNone = 1103;
    // The least number of rows the list keeps room for.
    static constexpr int kMinRows = 5;
    // Columns of the type list.
    enum Column { kColChecked, kColShortName, kColTypeName, kColExtensions };

    // `initial` empty: the rows of the kinds this program is the default of
    // start checked.
    CFileAssociation(const std::vector<std::int32_t>& initial, const std::vector<std::int32_t>& current,
                     QWidget* parent = nullptr);
    int GetDialogID() const override { return kIdd; }

    // The kinds of the checked rows in the list's order.
    std::vector<std::int32_t> Result() const { return result_; }
    QTreeWidget* TypeList() const { return list_; }

    void ChooseAll();
    void ChooseNative();
    void ChooseNone();

public slots:
    void accept() override;

private:
    void CheckRows(int which); // 0 none, 1 all, 2 native
    QTreeWidget* list_ = nullptr;
    std::vector<std::int32_t> result_;
};

// Runs the dialog; false when it was not confirmed (`kinds` untouched). With
// `apply` the choice is registered for the user at once.
bool DoFileAssociationDialog(std::vector<std::int32_t>& kinds, const std::vector<std::int32_t>& initial, bool apply,
                             QWidget* parent = nullptr);

// A "--register" or "--unregister" run of the program: the claim list from
// the command line (or the dialog), then the work on the file types. True
// when it succeeded; else `error` says why.
bool RunFileRegistration(const CZeltaCommandLineInfo& info, QWidget* parent = nullptr, QString* error = nullptr);
