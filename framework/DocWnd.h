// What the framework relies on of the window toolkit: the document frame base
// and its lookup, the application's main window, the help viewer's instance
// query and the 8-byte records that preferences store as memory images.
#pragma once
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <type_traits>

// The application's main window, as the user-interface thread knows it; null
// on every other thread (only that thread has a main window).
QWidget* GetMainWnd();
void SetMainWnd(QWidget* window);

// Base of the document frame windows.
class CQVDocWnd : public QMainWindow {
    Q_OBJECT
public:
    explicit CQVDocWnd(QWidget* parent = nullptr);
    ~CQVDocWnd() override;

    // From `window` up its parents, the first document frame (null when that
    // frame is closing); with no window, or none found, the main window when
    // it is a document frame.
    static CQVDocWnd* GetDocWnd(QWidget* window = nullptr);

    bool IsClosing() const { return closing_; }
    void SetClosing(bool closing) { closing_ = closing; }

    // "StatusSetSubtitle", delivered synchronously on the user-interface
    // thread; the frame keeps a copy of the text.
    virtual void OnStatusSetSubtitle(bool redraw, const QString& text);
    const QString& StatusSubtitle() const { return subtitle_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool closing_ = false;
    QString subtitle_;
};

// The floating palette base: it saves its placement and visibility into its
// preference values.
class CQVPalette : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void SaveWindowState() = 0;
};

// The help viewer palette; one per process at most.
class CQVHelpViewer : public CQVPalette {
    Q_OBJECT
public:
    // The current instance, or null (this never creates one).
    static CQVHelpViewer* GetInstance();

protected:
    explicit CQVHelpViewer(QWidget* parent = nullptr);
    ~CQVHelpViewer() override;
};

// One toolbar item as the "ToolbarState" preference keeps it; the toolkit's
// toolbar knows it as CQVToolbar::InitRec.
struct QVToolbarInitRec {
    std::uint32_t code = 0; // four-character item code
    std::uint8_t flags = 0; // visible
    std::uint8_t padding[3] = {0, 0, 0};
};

class CQVFileDialog {
public:
    // The filter a given dialog used last ("LastFileType").
    struct FilterSelRec {
        std::uint32_t dialogId = 0; // four-character code of the dialog
        std::int32_t filterIndex = 0;
    };
};

static_assert(sizeof(QVToolbarInitRec) == 8 && std::is_trivially_copyable_v<QVToolbarInitRec>);
static_assert(sizeof(CQVFileDialog::FilterSelRec) == 8 && std::is_trivially_copyable_v<CQVFileDialog::FilterSelRec>);
