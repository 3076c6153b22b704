// Command-state updates: before a menu opens and at idle, each command's
// enable state, check mark and text are asked of the windows along the
// command route. A window that decides states implements IQVCmdUIHandler.
#pragma once
#include <QPointer>
#include <QString>

class QAction;
class QObject;
class QWidget;

class CQVCmdUI {
public:
    explicit CQVCmdUI(unsigned id = 0) : m_nID(id) {}
    virtual ~CQVCmdUI() = default;

    virtual void Enable(bool on = true)
    {
        enabled = on;
        enableChanged = true;
    }
    // 0 clear, 1 checked, 2 indeterminate.
    virtual void SetCheck(int check = 1)
    {
        this->check = check;
        checkChanged = true;
    }
    virtual void SetText(const QString& text)
    {
        this->text = text;
        textChanged = true;
    }
    // Asks `target` (and nothing else) to decide; true when it did.
    bool DoUpdate(QObject* target);

    unsigned m_nID = 0;         // the command id
    int m_nIndex = 0;           // the item's index or control id
    QPointer<QObject> m_pOther; // the item's control or action
    bool enabled = true, enableChanged = false;
    int check = 0;
    bool checkChanged = false;
    QString text;
    bool textChanged = false;
};

class IQVCmdUIHandler {
public:
    virtual ~IQVCmdUIHandler() = default;
    // Decides the state of `ui.m_nID`; false when the command is not this window's.
    virtual bool OnUpdateCommandUI(CQVCmdUI& ui) = 0;
};

// A window (or the application) that runs commands of the command route.
class IQVCommandHandler {
public:
    virtual ~IQVCommandHandler() = default;
    // Runs the command; false when it is not this window's, so routing goes on.
    virtual bool OnCommand(unsigned id) = 0;
};

// A menu entry's update: the result is applied to the action.
class CQVActionCmdUI : public CQVCmdUI {
public:
    explicit CQVActionCmdUI(QAction* action);
    // Writes the decided state into the action.
    void Apply();
};
