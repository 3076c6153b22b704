// The question asked before a file is opened into a window that already
// shows a crystal or a background picture: replace what is shown, open the
// file in a new window, or cancel.
#pragma once
#include <QDialog>

#include <cstdint>

class QLabel;
class QPushButton;

class CReplaceDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 5220;
    // Control ids: the prompt and the "Open in New Window" button.
    static constexpr int kPromptId = 2000;
    static constexpr int kNewWindowId = 2001;
    // Prompts: a background picture, crystal data.
    static constexpr std::uint32_t kReplacePicture = 2600;
    static constexpr std::uint32_t kReplaceCrystal = 2601;
    // Answers of DoModal.
    static constexpr int kReplace = 1;      // "OK"
    static constexpr int kNewWindow = 2001; // "Open in New Window"
    static constexpr int kCancel = 2;       // "Cancel", Escape, the close box

    // The prompt is the string `promptId` (kReplacePicture or kReplaceCrystal).
    explicit CReplaceDlg(std::uint32_t promptId = kReplaceCrystal, QWidget* parent = nullptr);
    ~CReplaceDlg() override;

    // Shows the dialog in front of every window, modal; kReplace, kNewWindow or kCancel.
    int DoModal();

    std::uint32_t PromptId() const { return promptId_; }
    QLabel* Prompt() const { return prompt_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* NewWindowButton() const { return newWindow_; }
    QPushButton* CancelButton() const { return cancel_; }

    void setVisible(bool visible) override;
    void accept() override;
    void reject() override;

private:
    void OnInitDialog();

    std::uint32_t promptId_;
    QLabel* prompt_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* newWindow_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool initialized_ = false;
};
