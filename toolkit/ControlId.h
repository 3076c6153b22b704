// Control ids of dialog controls: the numbers the string table, the
// notifications and the dialogs' code know each control by, kept as a
// property of the widget.
#pragma once
#include <QVariant>
#include <QWidget>

inline constexpr const char* kControlIdProperty = "qvControlId";
// The ids of the standard buttons and of "no control".
inline constexpr int kIDOK = 1;
inline constexpr int kIDCANCEL = 2;
inline constexpr int kNoControlId = -1;

inline void QVSetControlId(QWidget* control, int id)
{
    if (control) control->setProperty(kControlIdProperty, id);
}

// The control's id; kNoControlId when it has none.
inline int QVControlId(const QWidget* control)
{
    if (!control) return kNoControlId;
    const QVariant v = control->property(kControlIdProperty);
    return v.isValid() ? v.toInt() : kNoControlId;
}

// The first descendant of `parent` with the id, or null.
inline QWidget* QVFindControl(const QWidget* parent, int id)
{
    if (!parent) return nullptr;
    const QList<QWidget*> all = parent->findChildren<QWidget*>();
    for (QWidget* w : all)
        if (QVControlId(w) == id) return w;
    return nullptr;
}
