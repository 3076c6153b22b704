// Menu items carry the command ids that the program's menus, accelerators
// and command routing use; on Qt they are kept as a property of the QAction.
#pragma once
#include <QAction>
#include <QVariant>

inline constexpr const char* kCommandIdProperty = "qvCommandId";

inline void QVSetCommandId(QAction* action, unsigned id)
{
    if (action) action->setProperty(kCommandIdProperty, QVariant::fromValue(id));
}

// The action's command id; 0 when it has none.
inline unsigned QVCommandId(const QAction* action)
{
    return action ? action->property(kCommandIdProperty).toUInt() : 0u;
}
