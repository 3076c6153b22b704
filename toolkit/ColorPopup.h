// The drop-down colour palette of the colour button and of the editable
// list's colour cells: an optional "Automatic" box, a grid of named colours
// eight wide whose last sixteen entries are the user's custom colours
// ("CustomColors"), and an optional "More Colours..." box that opens the
// colour dialog. The pointer and the keys preview colours; the final choice
// goes to the owner as a numbered message, and the popup deletes itself.
#pragma once
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "graphics-types/Color.h"

// Colour notifications (WM_USER-based numbers). From the popup wParam is 0;
// from a colour button it is the button's control id. lParam is a 0x00BBGGRR
// colour.
inline constexpr unsigned kMsgColorChange = 0x0400 + 1001;      // 2025
inline constexpr unsigned kMsgColorPopupOpened = 0x0400 + 1002; // 2026
inline constexpr unsigned kMsgColorPopupClosed = 0x0400 + 1003; // 2027
inline constexpr unsigned kMsgColorSelEnd = 0x0400 + 1004;      // 2028
inline constexpr unsigned kMsgColorSelCancel = 0x0400 + 1005;   // 2029

class CColorPopup : public QWidget {
    Q_OBJECT
public:
    struct ColorEntry {
        std::uint32_t color; // ARGB
        QString name;
    };

    // Indices besides the grid boxes 0..n-1.
    enum : int { kNoBox = -1, kMoreBox = -2, kAutoBox = -3 };
    static constexpr int kColumns = 8;
    static constexpr int kMaxCustom = 16;
    static constexpr int kNamedCount = 40; // the named colours and the greys

    // Button form: each box is shown when its text is not empty.
    CColorPopup(QVGraphics::CColor initial, QObject* owner, const QString& autoText, const QString& moreText, int x,
                int y);
    // List-cell form: no "Automatic" box; "More Colours..." shown.
    CColorPopup(QVGraphics::CColor initial, QObject* owner, int x, int y);
    ~CColorPopup() override;

    // The process-wide palette (built by the first popup).
    static const std::vector<ColorEntry>& Palette();
    // The popup that holds the pointer and keys now, or null.
    static CColorPopup* CaptureHolder();
    // Forgets the holder (the editable list does this when it takes over).
    static void ReleaseCaptureHolder();

    // Makes `index` current (repainting both boxes) and tells the owner the
    // previewed colour with kMsgColorChange.
    void ChangeSelection(int index);
    // Ends the popup with kMsgColorSelEnd or kMsgColorSelCancel: runs the
    // colour dialog when "More Colours..." is current, tells the owner and
    // closes. Later calls do nothing.
    void EndSelection(unsigned message);

    int EntryCount() const { return entryCount_; }
    int CustomCount() const { return customCount_; }
    int Rows() const { return rows_; }
    int BoxSize() const { return boxSize_; }
    int Margin() const { return margin_; }
    int CurrentIndex() const { return current_; }
    int InitialIndex() const { return initial_; }
    QVGraphics::CColor CurrentColor() const { return currentColor_; }
    QVGraphics::CColor InitialColor() const { return initialColor_; }
    bool ShowsAutomatic() const { return showAuto_; }
    bool ShowsMore() const { return showMore_; }
    // A box's rectangle in the popup's own coordinates (grid, kMoreBox,
    // kAutoBox); empty for anything else.
    QRect BoxRect(int index) const;
    // The box under a point of the popup, or kNoBox.
    int HitTest(QPoint point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Create(QVGraphics::CColor initial, QObject* owner, const QString& autoText, const QString& moreText, int x,
                int y);
    void SetWindowSize(int x, int y);
    int NextIndex(int key) const;
    void PaintBox(class QPainter& p, int index) const;
    void PaintTextBox(class QPainter& p, int index) const;
    void Notify(unsigned message, QVGraphics::CColor colour);

    int entryCount_ = 0;
    int customCount_ = 0;
    int rows_ = 0;
    int boxSize_ = 18;
    int margin_ = 2;
    int current_ = kNoBox;
    int initial_ = kNoBox;
    QString autoText_;
    QString moreText_;
    bool showAuto_ = false;
    bool showMore_ = false;
    QRect moreRect_;
    QRect autoRect_;
    QVGraphics::CColor initialColor_;
    QVGraphics::CColor currentColor_;
    QPointer<QObject> owner_;
    bool inColorDialog_ = false;
    bool ended_ = false;
    // The buttons pressed while the popup was open: only their release chooses.
    Qt::MouseButtons pressedHere_;
};
