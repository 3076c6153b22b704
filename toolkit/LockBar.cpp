/*
 * Pins a bar in two ways: LockBar changes the toolbar's own Qt settings, and WindowProc swallows
 * left presses that HitsTool finds on no tool. Both use the bar given to SetBar, so it is set
 * before locking.
 */
#include "toolkit/LockBar.h"

#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMouseEvent>
#include <QToolBar>

void CLockBar::SetBar(QWidget* bar)
{
    bar_ = bar;
    HookWindow(bar);
}

void CLockBar::LockBar()
{
    locked_ = true;
    if (bar_.isNull()) return;
    if (auto* toolbar = qobject_cast<QToolBar*>(bar_.data())) {
        auto* frame = qobject_cast<QMainWindow*>(toolbar->parentWidget());
        // A floating bar goes back to its dock; a docked one stays put.
        if (frame && toolbar->isFloating()) {
            Qt::ToolBarArea area = frame->toolBarArea(toolbar);
            if (area == Qt::NoToolBarArea) area = Qt::TopToolBarArea;
            frame->addToolBar(area, toolbar);
        }
        toolbar->setMovable(false);
        toolbar->setFloatable(false);
        // Lays out at once instead of at a later pass of the event loop.
        if (frame && frame->layout()) frame->layout()->activate();
    } else if (QWidget* parent = bar_->parentWidget()) {
        if (parent->layout()) parent->layout()->activate();
    }
}

bool CLockBar::WindowProc(QEvent* event)
{
    if (locked_ && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        auto* me = static_cast<QMouseEvent*>(event);
        // True ends the event here, so the base class never sees a press that could start a drag.
        if (me->button() == Qt::LeftButton && !HitsTool(me->position().toPoint())) return true;
    }
    return CSubclassWnd::WindowProc(event);
}

bool CLockBar::HitsTool(const QPoint& pos) const
{
    // Without a bar, every point counts as background.
    if (bar_.isNull()) return false;
    QWidget* child = bar_->childAt(pos);
    // A separator is no tool; the extension button of a toolbar is.
    return child != nullptr && child->isVisible() && !child->inherits("QToolBarSeparator");
}
