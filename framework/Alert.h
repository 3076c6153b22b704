// The alert box: an information, warning or error dialog with a title, a
// message in bold, an advice text, one or two buttons, a code line and,
// when the thrower asked for it, a box "Don't show this again".
#pragma once
#include <QDialog>
#include <QString>

#include <array>

class QCheckBox;
class QLabel;
class QPushButton;

class CQVAlert : public QDialog {
    Q_OBJECT
public:
    // `suppressFlag` (not owned, may be null) receives the check box when the
    // first button is pressed; a set flag makes DoModal answer 1 at once.
    explicit CQVAlert(bool* suppressFlag = nullptr, QWidget* parent = nullptr);
    ~CQVAlert() override;

    // fields: title, message, advice, first label, second label, default label.
    // A warning (kind 1), or an alert with a second label, shows two buttons.
    void SetAlert(int kind, const std::array<QString, 6>& fields, const QString& codeLine);
    // 1 for the first button; 2 for the second, Escape and the close box.
    int DoModal();

    int Kind() const { return kind_; }
    QPushButton* FirstButton() const { return first_; }
    QPushButton* SecondButton() const { return second_; }
    QCheckBox* SuppressBox() const { return check_; }
    QLabel* MessageLabel() const { return message_; }
    QLabel* AdviceLabel() const { return advice_; }
    QLabel* CodeLabel() const { return code_; }

    // Lays the box out for its texts (DoModal does it before showing).
    void Prepare();

public slots:
    void accept() override; // the first button
    void reject() override; // the second button, Escape and the close box

private:
    bool* suppressFlag_;
    int kind_ = 2;
    std::array<QString, 6> fields_;
    QString codeLine_;
    QLabel* icon_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* advice_ = nullptr;
    QLabel* code_ = nullptr;
    QCheckBox* check_ = nullptr;
    QPushButton* first_ = nullptr;
    QPushButton* second_ = nullptr;
};

// Plugs the alert box into CQVException::Report (call once the application
// object exists, on the user-interface thread). Alerts raised on other
// threads are shown by the user-interface thread while the raiser waits and
// goes on handling the messages sent to it.
void InstallAlertBox();
