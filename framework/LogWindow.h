// The process-wide log window reference. While it is set, LogResourceString
// and LogResourceStringColor send "LogString" (lParam a pointer to the UTF-16
// text, valid during the call) and "LogStringColor" (the same, wParam the
// ARGB colour) to it; while it is empty they do nothing.
#pragma once
#include <QObject>

void SetLogWindow(QObject* window);
QObject* GetLogWindow();
