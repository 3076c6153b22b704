// The owner-drawn image button of the whole user interface: a 32-bit image
// with alpha (and an optional second image for the down state), an optional
// caption, a themed, flat, transparent or custom background and an optional
// drop-down menu. Five behaviours: push, check, image toggle, radio and
// auto-repeat. State changes go to the parent as "AlphaButtonChanged"
// (wParam the control id), menu choices as "AlphaButtonMenuItem"; clicks are
// the button's clicked() signal.
#pragma once
#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <cstdint>

#include "platform/MessageEvent.h"

#include <QMenu>
class QAction;

class CAlphaButton : public CQVReceiver<QAbstractButton> {
    Q_OBJECT
public:
    enum Kind : std::uint32_t { Push = 0, Check = 1, ImageToggle = 2, Radio = 3, Repeat = 4 };
    enum ImageMode : std::uint32_t { FitImage = 0, NaturalImage = 1, NoImage = 2 };
    enum BackgroundStyle : std::uint32_t { Themed = 0, Flat = 1, Transparent = 2, Custom = 3 };
    enum TextMode : std::uint32_t { NoText = 0, TextRight = 1, TextLeft = 2, TextBelow = 3 };
    enum MenuMode : std::uint32_t { ContextOnly = 0, DropDownArrow = 1, DropDown = 2, PressAndHold = 3 };

    // Alignment bits of the button style (0 or both bits of a mask: centred).
    static constexpr unsigned kAlignLeft = 0x100, kAlignRight = 0x200, kHAlignMask = 0x300;
    static constexpr unsigned kAlignTop = 0x400, kAlignBottom = 0x800, kVAlignMask = 0xC00;
    // Timers: 1 auto-repeat, 2 press-and-hold.
    static constexpr int kRepeatTimer = 1, kMenuTimer = 2;
    static constexpr int kRepeatInterval = 100, kHoldDelay = 500;
    static constexpr int kArrowBitmap = 2006;

    // No images, kind Push, natural image size, themed background, no text.
    explicit CAlphaButton(QWidget* parent = nullptr);
    // Fitted images loaded from the bitmap ids (down id -1: none).
    CAlphaButton(Kind kind, int imageId, int downImageId, int unused, BackgroundStyle background, TextMode textMode,
                 QWidget* parent = nullptr);
    ~CAlphaButton() override;

    // A default button (the toolbar makes its item buttons this way).
    static CAlphaButton* CreateObject() { return new CAlphaButton(); }

    // Loads the images and their grey copies; CQVXCantLoadResource when a
    // bitmap is missing (the button keeps what it had).
    void LoadImages(int imageId, int downImageId);
    // The same with images already in memory.
    void SetImages(const QImage& normal, const QImage& down = QImage());

    // The menu registered under `menuId` (see MenuResources.h), owned by the
    // button; CQVXCantLoadResource when there is none.
    void SetDropDownMenu(int menuId, int unused, QWidget* notify, bool checks);
    // A menu the button does not own; `position` as TrackDropDownMenu uses it.
    void AttachDropDownMenu(QMenu* menu, QWidget* notify, bool checks, int position);
    virtual QMenu* GetMenu() const { return menu_; }

    virtual void SetHAlign(unsigned style);
    virtual void SetVAlign(unsigned style);
    unsigned Style() const { return style_; }

    void SetDown(bool down);
    bool IsDown() const { return down_; }
    bool IsPressed() const { return pressed_; }
    bool IsMenuOpen() const { return menuOpen_; }

    // The size the content needs at the given image size (a non-positive
    // size: the image's own), margins included, at the origin.
    QRect CalcIdealSize(QSize size) const;

    // Layout of image and text: in measure mode their natural places, else
    // placed in the client area. `bounds` is the union of both.
    virtual void CalcLayout(bool measure, const QImage* image, QSize size, QRect* bounds, QRect* imageRect,
                            QRect* textRect) const;

    Kind GetKind() const { return kind_; }
    void SetKind(Kind kind) { kind_ = kind; }
    ImageMode GetImageMode() const { return imageMode_; }
    void SetImageMode(ImageMode mode);
    BackgroundStyle GetBackgroundStyle() const { return background_; }
    void SetBackgroundStyle(BackgroundStyle style);
    TextMode GetTextMode() const { return textMode_; }
    void SetTextMode(TextMode mode);
    MenuMode GetMenuMode() const { return menuMode_; }
    void SetMenuMode(MenuMode mode) { menuMode_ = mode; }
    int GetMenuPosition() const { return menuPosition_; }
    void SetMenuPosition(int position) { menuPosition_ = position; }
    unsigned GetMenuNotifyMode() const { return menuNotifyMode_; }
    void SetMenuNotifyMode(unsigned mode) { menuNotifyMode_ = mode; }
    void SetClassic(bool classic) { classic_ = classic; }

    // The Win32 control id: what the parent is told with each notification.
    int GetControlId() const { return controlId_; }
    void SetControlId(int id);

    const QImage& NormalImage() const { return normal_; }
    const QImage& DownImage() const { return down_img_; }
    // Margins around the content: 3 and 2 pixels.
    static constexpr int kMarginX = 3, kMarginY = 2;

    // The timer handler (timers 1 and 2).
    void OnTimer(int id);
    bool IsTimerRunning(int id) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

    // Whether the palette calls for the inverted image (a very dark button face).
    static bool HighContrastInverted(const QPalette& palette);

protected:
    virtual void DrawItem(QPainter& painter);
    virtual void OnDoubleDown() { OnPress(); }
    virtual void OnPress();
    virtual void OnRelease();
    virtual void OnTrackMouse();
    // Opens the menu's first popup beside the button; returns the chosen action.
    virtual QAction* TrackDropDownMenu();
    // Shows the popup at the point (global) and returns the chosen action;
    // the only place that waits for the user.
    virtual QAction* ExecMenu(QMenu* popup, const QPoint& at);
    virtual void DrawBackground(QPainter& painter, const QRect& rect, bool pressedLook)
    {
        (void)painter, (void)rect, (void)pressedLook;
    }
    virtual void NotifyChanged();
    virtual void PostClick();
    void DrawDropDownArrow(QPainter& painter, const QRect& imageRect, const QRect& textRect) const;
    // Where the popup of `size` opens for the window rectangle (global).
    QPoint MenuPoint(const QRect& window, const QSize& size) const;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void StoreMouse(QMouseEvent* event);
    void KillTimers(bool repeat, bool menu);
    bool ParentFrameEnabled() const;

    QTimer repeatTimer_;
    QTimer menuTimer_;
    QImage normal_, normalGrey_, down_img_, downGrey_;
    QImage arrow_;
    QRect arrowBounds_;
    QPointer<QMenu> menu_;
    QPointer<QWidget> notify_;
    bool pressed_ = false;
    QPointF lastPoint_;
    Qt::MouseButtons lastButtons_;
    Kind kind_ = Push;
    ImageMode imageMode_ = NaturalImage;
    BackgroundStyle background_ = Themed;
    TextMode textMode_ = NoText;
    MenuMode menuMode_ = ContextOnly;
    int menuPosition_ = 0;
    unsigned menuNotifyMode_ = 0;
    bool down_ = false;
    bool menuOpen_ = false;
    bool downAtPress_ = false;
    bool ownsMenu_ = false;
    bool menuChecks_ = false;
    bool classic_ = false;
    bool swallowPress_ = false; // the click that closed the menu
    unsigned style_ = 0;        // alignment bits; 0 centres both ways
    int controlId_ = 0;
};
