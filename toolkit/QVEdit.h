// The numeric edit field of every value in the user interface. It holds a
// value, a permitted range and a printf display format; validates what the
// user typed (bad characters, and the range at Enter or when the focus moves
// to another control of the same window), reports bad input with an alert,
// puts the previous value back, and tells its linked windows about each valid
// change with "QVEditUpdate".
//
// Every value is checked against the range when it is committed, a partial
// input ("", "-", ".") included; integers are read in 64 bits, so a number too
// large for the field is a range error rather than a wrapped value.
#pragma once
#include "toolkit/FlagGuard.h"
#include "platform/MessageEvent.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <list>

// One window that is enabled, shown and notified together with an edit; a
// null window stands for the application's main frame.
struct CQVLinkedWindow {
    CQVLinkedWindow(QWidget* w) : window(w), mainFrame(w == nullptr) {} // NOLINT: implicit on purpose
    QPointer<QWidget> window;
    bool mainFrame;
};

class CQVEditBase : public CQVReceiver<QLineEdit> {
    Q_OBJECT
public:
    // Options: trim trailing zeros keeping ".0", trim them and the point,
    // commit (and notify) only at Enter and focus loss.
    static constexpr unsigned kTrimKeepPoint = 0x1;
    static constexpr unsigned kTrimDropPoint = 0x2;
    static constexpr unsigned kCommitOnEnter = 0x4;

    explicit CQVEditBase(QWidget* parent = nullptr);
    ~CQVEditBase() override;

    // Reads the text: false after reporting bad input (the previous value is
    // back and the field has the focus). `checkRange` also tests the range
    // and commits the value.
    virtual bool Validate(bool checkRange) = 0;
    // Writes the text without it counting as the user's; trims the zeros the
    // options ask for.
    void SetEditTextQuietly(const QString& text);

    std::list<CQVLinkedWindow> linkedWindows;
    unsigned options = 0;

    bool IsModified() const { return modified_; }
    bool IsNotifying() const { return notifying_; }

    void setVisible(bool visible) override;
    QVLResult OnQVMessage(unsigned, QVWParam, QVLParam) override { return 0; }

    // What a text reads as.
    struct ParsedNumber {
        bool syntaxError = false;
        double value = 0.0; // NaN or infinite when the text has no usable number
        int error = 0;      // errno of a syntax error
    };
    static ParsedNumber ParseText(const QString& text, bool strict, bool integer);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

    virtual void OnKillFocus();
    virtual void OnUpdate();
    void NotifyLinkedWindows();

    // The value written again, the last committed one put back, the value
    // shown again in the current format.
    virtual void RewriteValue(bool force) = 0;
    virtual void RestoreLastCommitted() = 0;
    virtual void Reformat() = 0;

    // After bad input: the previous value back, focus and selection in the field.
    void RestoreAfterError();

    bool notifying_ = false;
    bool modified_ = false;
    bool reformatting_ = false;
    bool notifyOnce_ = false;
    bool inUpdate_ = false;
    bool settingText_ = false;
    bool inKillFocus_ = false;
    bool validating_ = false;

private:
    bool explicitlyEnabled_ = true;
};

template <class T>
class CQVEdit : public CQVEditBase {
public:
    explicit CQVEdit(QWidget* parent = nullptr);
    ~CQVEdit() override = default;

    // Sets and shows the value (the last committed value too); false, with
    // nothing changed, outside the range. Does nothing while the linked
    // windows are being notified.
    bool SetValue(T v, bool force = false);
    // Sets the format and shows the value in it.
    void SetFormat(const QString& fmt);
    // Sets the range; a value outside it moves to the nearer bound.
    void SetRange(T min, T max);
    T GetValue() const { return value; }
    // The value in the field's format, untrimmed.
    QString FormatValue(T v) const;

    bool Validate(bool checkRange) override;

    QString format;
    T minimum;
    T maximum;
    T value{};
    T lastCommitted;

protected:
    void RewriteValue(bool force) override { SetValue(value, force); }
    void RestoreLastCommitted() override { SetValue(lastCommitted, false); }
    void Reformat() override { SetFormat(format); }

private:
    // The range alert for a typed number the range refuses.
    void ReportOutOfRange(double typed) const;
};

extern template class CQVEdit<float>;
extern template class CQVEdit<int>;
