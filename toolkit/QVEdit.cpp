#include "toolkit/QVEdit.h"

#include "framework-core/Exception.h"
#include "framework-core/Utils.h"
#include "framework/Message.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The range alerts of a field with one real bound (the other is the type's
// own limit), each naming that bound; and of a number beyond what the type
// holds, where that limit is all that refuses it.
QV_DECLARE_EXCEPTION(CQVXFloatAtLeast, CQVXFloatEdit, 21183);
QV_DECLARE_EXCEPTION(CQVXFloatAtMost, CQVXFloatEdit, 21184);
QV_DECLARE_EXCEPTION(CQVXFloatBeyondType, CQVXFloatEdit, 21185);

bool IsPartialInput(const std::u16string& s)
{
    return s.empty() || s == u"-" || s == u"+" || s == u"." || s == u"-." || s == u"+.";
}

// Whether the number can be held by the field's type.
template <class T>
bool Representable(double d)
{
    if (std::isnan(d)) return false;
    if constexpr (std::is_same_v<T, int>) return d >= static_cast<double>(INT_MIN) && d <= static_cast<double>(INT_MAX);
    else return std::isinf(d) || std::fabs(d) <= static_cast<double>(FLT_MAX);
}

} // namespace

// ---- CQVEditBase ----

CQVEditBase::CQVEditBase(QWidget* parent) : CQVReceiver<QLineEdit>(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this] { OnUpdate(); });
    // Any change the user makes (typing, pasting, undoing) counts as typed.
    connect(this, &QLineEdit::textEdited, this, [this] { modified_ = true; });
}

CQVEditBase::~CQVEditBase() = default;

CQVEditBase::ParsedNumber CQVEditBase::ParseText(const QString& text, bool strict, bool integer)
{
    ParsedNumber p;
    const std::u16string s = text.trimmed().toStdU16String();
    if (IsPartialInput(s)) return p; // reads as 0
    if (CUtils::FindCharNotInSet(s, u"+-0123456789") >= 0) {
        errno = 0;
        double v = 0.0;
        if (!CUtils::ParseNumber(s, strict, v)) {
            p.syntaxError = true;
            p.error = errno;
            return p;
        }
        p.value = integer && std::isfinite(v) ? std::trunc(v) : v;
        return p;
    }
    // Signs and digits only: an integer in 64 bits; what follows it is ignored.
    const std::string ascii(s.begin(), s.end());
    const char* begin = ascii.c_str();
    char* end = nullptr;
    errno = 0;
    double v = 0.0;
    if (ascii[0] == '-') v = static_cast<double>(std::strtoll(begin, &end, 10));
    else v = static_cast<double>(std::strtoull(begin, &end, 10));
    if (!end || end == begin) {
        p.syntaxError = true;
        p.error = errno;
        return p;
    }
    if (errno == ERANGE) {
        errno = 0;
        if (integer) {
            // Too large for any field of integers.
            v = ascii[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        } else {
            double d = 0.0;
            if (!CUtils::ParseNumber(s, false, d)) d = kNaN;
            v = d;
        }
    }
    p.value = v;
    return p;
}

void CQVEditBase::SetEditTextQuietly(const QString& text)
{
    CFlagGuard guard(settingText_);
    QString shown = text;
    if (options & (kTrimKeepPoint | kTrimDropPoint)) {
        std::u16string s = shown.toStdU16String();
        CUtils::TrimTrailingZeros(s, (options & kTrimKeepPoint) == 0);
        shown = QString::fromStdU16String(s);
    }
    // Writing the same text still counts as an update, as writing any text does.
    if (shown == this->text()) OnUpdate();
    else setText(shown);
}

void CQVEditBase::NotifyLinkedWindows()
{
    CFlagGuard guard(notifying_);
    // A copy: a linked window's handler may change the list.
    const std::list<CQVLinkedWindow> windows = linkedWindows;
    for (const CQVLinkedWindow& w : windows) {
        if (!w.mainFrame && w.window.isNull()) continue;
        CQVMsgTarget(w.mainFrame ? nullptr : w.window.data(), QVMsgQVEditUpdate.id, 0, 0).Deliver();
    }
}

void CQVEditBase::OnUpdate()
{
    if (inUpdate_ || notifying_) return;
    CFlagGuard guard(inUpdate_);
    if (reformatting_) return;
    bool notify = false;
    if (notifyOnce_) {
        notifyOnce_ = false;
        notify = true;
    } else if (!(options & kCommitOnEnter)) {
        notify = Validate(false);
    } else {
        notify = Validate(false) && settingText_;
    }
    if (notify) NotifyLinkedWindows();
}

void CQVEditBase::keyPressEvent(QKeyEvent* e)
{
    if (hasFocus()) {
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        if (!enter) {
            modified_ = true;
        } else if (modified_) {
            if (!Validate(true)) {
                // Bad input: the Enter key does not reach the dialog.
                e->accept();
                return;
            }
            if (options & kCommitOnEnter) {
                notifyOnce_ = true;
                RewriteValue(true);
            }
            modified_ = false;
        }
    }
    CQVReceiver<QLineEdit>::keyPressEvent(e);
}

void CQVEditBase::focusInEvent(QFocusEvent* e)
{
    modified_ = false;
    CQVReceiver<QLineEdit>::focusInEvent(e);
}

void CQVEditBase::focusOutEvent(QFocusEvent* e)
{
    CQVReceiver<QLineEdit>::focusOutEvent(e);
    OnKillFocus();
}

void CQVEditBase::OnKillFocus()
{
    if (inKillFocus_) return;
    CFlagGuard guard(inKillFocus_);
    QWidget* active = QApplication::activeWindow();
    if (active && (active == this || active->isAncestorOf(this))) {
        // The focus moved to another control of the same window: commit.
        if (modified_) {
            if (!Validate(true)) return;
            if (modified_ && (options & kCommitOnEnter)) {
                // Focus loss commits as Enter does: one notice, even when the
                // typed text is already in canonical form.
                notifyOnce_ = true;
                RewriteValue(true);
            } else if (modified_) {
                RewriteValue(false);
            }
        } else {
            Reformat();
        }
    } else {
        // Another window became active: the half-typed text is dropped.
        RestoreLastCommitted();
        selectAll();
    }
    modified_ = false;
}

void CQVEditBase::RestoreAfterError()
{
    modified_ = false;
    CUtils::FocusControl(parentWidget(), this);
}

void CQVEditBase::setVisible(bool visible)
{
    CQVReceiver<QLineEdit>::setVisible(visible);
    for (const CQVLinkedWindow& w : linkedWindows) {
        QWidget* target = w.mainFrame ? nullptr : w.window.data();
        if (target) CUtils::ShowWindowKeepState(target, visible);
    }
}

void CQVEditBase::changeEvent(QEvent* e)
{
    CQVReceiver<QLineEdit>::changeEvent(e);
    if (e->type() != QEvent::EnabledChange) return;
    // Only an explicit enable or disable of the field is passed on, not one
    // that comes from its parent.
    const bool enabled = !testAttribute(Qt::WA_ForceDisabled);
    if (enabled == explicitlyEnabled_) return;
    explicitlyEnabled_ = enabled;
    for (const CQVLinkedWindow& w : linkedWindows)
        if (!w.mainFrame && !w.window.isNull()) w.window->setEnabled(enabled);
}

// ---- CQVEdit<T> ----

namespace {

// The defaults of each field type: format, range and last committed value.
template <class T>
struct EditDefaults;
template <>
struct EditDefaults<float> {
    static constexpr const char* format = "%0#.1f";
    static constexpr float lowest = -FLT_MAX;
    static constexpr float highest = FLT_MAX;
};
template <>
struct EditDefaults<int> {
    static constexpr const char* format = "%0d";
    static constexpr int lowest = INT_MIN;
    static constexpr int highest = INT_MAX;
};

} // namespace

template <class T>
CQVEdit<T>::CQVEdit(QWidget* parent)
    : CQVEditBase(parent), format(QString::fromLatin1(EditDefaults<T>::format)), minimum(EditDefaults<T>::lowest),
      maximum(EditDefaults<T>::highest), lastCommitted(EditDefaults<T>::lowest)
{}

template <class T>
QString CQVEdit<T>::FormatValue(T v) const
{
    std::u16string out;
    if constexpr (std::is_same_v<T, float>) out = CUtils::Format(format.toStdU16String(), static_cast<double>(v));
    else out = CUtils::Format(format.toStdU16String(), v);
    return QString::fromStdU16String(out);
}

template <class T>
bool CQVEdit<T>::SetValue(T v, bool force)
{
    if (notifying_) return true;
    if constexpr (std::is_same_v<T, float>) {
        if (std::isnan(v)) return false;
    }
    if (v < minimum || v > maximum) return false;
    value = v;
    lastCommitted = v;
    const QString text = FormatValue(v);
    if (force || text != this->text()) SetEditTextQuietly(text);
    return true;
}

template <class T>
void CQVEdit<T>::SetFormat(const QString& fmt)
{
    CFlagGuard guard(reformatting_);
    format = fmt;
    SetEditTextQuietly(FormatValue(value));
}

template <class T>
void CQVEdit<T>::SetRange(T min, T max)
{
    minimum = min;
    maximum = max;
    if (value < minimum) SetValue(minimum, true);
    else if (value > maximum) SetValue(maximum, true);
}

// A bound at the type's own limit is no bound the user is told of: the
// alert names the real ones, and a number only the type's limit refuses is
// said to be too far from zero.
template <class T>
void CQVEdit<T>::ReportOutOfRange(double typed) const
{
    const bool lowerIsReal = minimum != EditDefaults<T>::lowest;
    const bool upperIsReal = maximum != EditDefaults<T>::highest;
    // The bounds read in the field's format, but with only as many decimals
    // as they need, at least three: every dialog names its bounds alike,
    // whatever its precision.
    QString texts[2] = {FormatValue(minimum), FormatValue(maximum)};
    const auto decimalsNeeded = [](const QString& text) {
        const qsizetype point = text.indexOf(u'.');
        if (point < 0) return qsizetype(0);
        qsizetype end = text.size();
        while (end > point + 1 && text[end - 1] == u'0') --end;
        return end - point - 1;
    };
    const qsizetype kept = std::max({qsizetype(3), decimalsNeeded(texts[0]), decimalsNeeded(texts[1])});
    for (QString& text : texts) {
        const qsizetype point = text.indexOf(u'.');
        if (point >= 0 && text.size() > point + 1 + kept) text.truncate(point + 1 + kept);
    }
    const std::u16string low = texts[0].toStdU16String();
    const std::u16string high = texts[1].toStdU16String();
    if (lowerIsReal && upperIsReal) CQVXFloatRange(2, 0, __LINE__, low, high).Report();
    else if (lowerIsReal && typed < static_cast<double>(minimum)) CQVXFloatAtLeast(2, 0, __LINE__, low).Report();
    else if (upperIsReal && typed > static_cast<double>(maximum)) CQVXFloatAtMost(2, 0, __LINE__, high).Report();
    else CQVXFloatBeyondType(2, 0, __LINE__).Report();
}

template <class T>
bool CQVEdit<T>::Validate(bool checkRange)
{
    if (validating_) return true;
    CFlagGuard guard(validating_);
    const ParsedNumber p = ParseText(text(), checkRange, std::is_same_v<T, int>);
    if (p.syntaxError) {
        CQVXFloatSyntax error(2, static_cast<unsigned>(p.error), __LINE__);
        error.Report();
        // The value typed so far was never checked against the range; when it
        // lies outside, the last committed one comes back instead.
        const T restore = value;
        if (!SetValue(restore, false)) SetValue(lastCommitted, false);
        RestoreAfterError();
        return false;
    }
    const double d = p.value;
    const bool representable = Representable<T>(d);
    if (checkRange) {
        if (!representable || d < static_cast<double>(minimum) || d > static_cast<double>(maximum)) {
            ReportOutOfRange(d);
            const T restore = lastCommitted;
            SetValue(restore, false);
            RestoreAfterError();
            return false;
        }
        lastCommitted = static_cast<T>(d);
    } else if (!representable) {
        // Nothing the field can hold yet; the range check at commit reports it.
        return true;
    }
    if (!settingText_) value = static_cast<T>(d);
    return true;
}

template class CQVEdit<float>;
template class CQVEdit<int>;
