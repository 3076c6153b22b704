// Mix-in that gives every child control of a window a tooltip whose text is
// string (control id + 8500) of the string table. The window calls
// HandleToolTipEvent from its event(); the helper reaches the window through
// a cross-cast.
#pragma once
#include <QString>

class QEvent;
class QWidget;

class CToolTipHelper {
public:
    static constexpr unsigned kStringOffset = 8500;
    static constexpr int kMaxTextLength = 1023;

    // One tooltip request: the control asked about and what is shown.
    struct Request {
        QWidget* tool = nullptr;
        int controlId = -1;
        int maxWidth = 0; // pixels; the text is wrapped to it
        QString text;
    };

    CToolTipHelper() = default;
    CToolTipHelper(const CToolTipHelper&) = delete;
    CToolTipHelper& operator=(const CToolTipHelper&) = delete;
    virtual ~CToolTipHelper() = default;

    // Fills the request for `request.tool`: the maximum width (a third of the
    // window's width, between 144 and 288 points), the control id and the
    // text, cut to 1,023 characters. False when the control has no text.
    virtual bool GetToolTipText(Request& request);
    // The tooltip string of a control id; true when it is not empty.
    virtual bool GetToolTipString(unsigned controlId, QString& text);

    // The widest tip for a window of client width `clientWidth`, with the
    // two bounds in pixels.
    static int MaxTipWidth(int clientWidth, int lowerBound, int upperBound);
    // 144 and 288 points in pixels of the screen, floored and ceiled.
    static void TipWidthBounds(int& lower, int& upper);

    void EnableToolTips(bool enable) { enabled_ = enable; }
    bool ToolTipsEnabled() const { return enabled_; }

    // For the window's event(): shows the tooltip of the control under a
    // tooltip event; true when the event was handled.
    bool HandleToolTipEvent(QEvent* event);

    // The text broken into lines no wider than `width` pixels in the tooltip font.
    static QString WrapToWidth(const QString& text, int width);

    // The text most recently handed out; it lives as long as the helper.
    const QString& Buffer() const { return buffer_; }

private:
    QWidget* Window();
    bool enabled_ = false;
    QString buffer_;
};
