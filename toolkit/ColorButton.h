// A push button that shows a colour swatch. A click drops the colour popup
// below the button; what the popup reports is passed on to the parent window
// as numbered messages (see ColorPopup.h) with the button's control id.
#pragma once
#include <QPushButton>
#include <QString>

#include "graphics-types/Color.h"
#include "platform/MessageEvent.h"

class QPainter;
class QStyle;

class CColorButton : public CQVReceiver<QPushButton> {
    Q_OBJECT
public:
    // Swatch flags: the button is pressed, or disabled.
    enum : unsigned { kPressed = 0x0001, kDisabled = 0x0004 };

    explicit CColorButton(QWidget* parent = nullptr);
    ~CColorButton() override;

    QVGraphics::CColor GetColor() const { return color_; }
    void SetColor(QVGraphics::CColor colour);
    // "Automatic" box text; empty (the default) shows no such box.
    void SetAutomaticText(const QString& text) { autoText_ = text; }
    void SetMoreColorsText(const QString& text) { moreText_ = text; }
    const QString& AutomaticText() const { return autoText_; }
    const QString& MoreColorsText() const { return moreText_; }
    // When set, colours previewed in the popup are taken over at once.
    void SetTrackSelection(bool track) { trackSelection_ = track; }
    bool IsPopupOpen() const { return popupOpen_; }

    // Paints the button face and the swatch into `rect`. With a style the
    // face is the style's push button and the swatch sits two edges in; with
    // none the face is a flat frame and the swatch one edge in.
    static void PaintSwatch(QPainter* painter, unsigned flags, QVGraphics::CColor colour, const QStyle* style,
                            const QRect& rect, const QWidget* widget = nullptr);

    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnClicked();
    void SendToParent(unsigned message, QVLParam lParam);

    QVGraphics::CColor color_;
    QString autoText_;
    QString moreText_;
    bool popupOpen_ = false;
    bool trackSelection_ = false;
};
