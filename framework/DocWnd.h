// What the framework relies on of the window toolkit: the document frame base
// and its lookup, the application's main window, the help viewer's instance
// query and the 8-byte records that preferences store as memory images.
#pragma once
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "platform/MessageEvent.h"
#include "platform/WindowWalk.h"

class CQVToolbar;
class CLockBar;
class QMenu;

// The application's main window, as the user-interface thread knows it; null
// on every other thread (only that thread has a main window).
QWidget* GetMainWnd();
void SetMainWnd(QWidget* window);

// Base of the document frame windows: an identity, the created and closing
// flags, "DocWndClosed" when the frame goes, "OptionsApplied" and help. The
// toolbar part (CreateToolbar, IsToolbarVisible) is the window toolkit's and
// is defined there.
class CQVDocWnd : public CQVReceiver<QMainWindow>, public IQVFrameWindow {
    Q_OBJECT
public:
    // The help command of the frame's help request.
    static constexpr unsigned kIdDefaultHelp = 0xE147;
    static constexpr unsigned kMsgCommandHelp = 0x0365;

    explicit CQVDocWnd(QWidget* parent = nullptr);
    ~CQVDocWnd() override;

    // Creates the frame's native window; `created` records whether it worked.
    virtual bool Create();
    bool IsCreated() const { return created_; }
    // Made at construction; the nil id when none could be made.
    const QUuid& GetId() const { return id_; }

    // Sets closing, broadcasts "DocWndClosed" while the window still exists,
    // then ends the window (OnDestroy, which announces it once more, and a
    // deferred delete).
    virtual bool DestroyWindow();

    // The toolkit's part: creates the toolbar in the frame, docks it at the
    // top, pins it with a lock bar and shows it as "ToolbarVis" says; false
    // when the bar cannot be created.
    bool CreateToolbar(CQVToolbar* toolbar);
    bool IsToolbarVisible() const;
    CQVToolbar* GetToolbar() const { return toolbar_; }
    // A typed character in an open menu of the frame: the owner-drawn menus'
    // answer when they are active and the menu is theirs; 0 otherwise, which
    // leaves the character to Qt's own mnemonic handling.
    std::uint32_t OnMenuChar(QMenu* menu, char16_t character, unsigned flags);
    // Keeps the lock bar that pins the toolbar; `release` ends it.
    void SetLockBar(CLockBar* lockBar, void (*release)(CLockBar*));
    CLockBar* GetLockBar() const { return lockBar_.get(); }

    // What the derived frames say of their document: whether it holds data
    // to show, and whether there is one.
    virtual bool HasDocumentData() const { return false; }
    virtual bool HasDocument() const { return false; }
    bool HasActiveDocument() const override { return !closing_ && HasDocumentData(); }
    // Stores the frame's placement in the preferences.
    virtual void SaveWindowPlacement() {}
    // Applies changed options ("OptionsApplied").
    virtual void OnOptionsApplied() {}
    // Marks the frame's active document modified (a dialog applied changes to
    // it); frames without a document ignore it.
    virtual void SetActiveDocumentModified() {}

    // The application's help for a command id; the application sets it.
    static void SetHelpHandler(std::function<void(unsigned)> handler);
    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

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
    void keyPressEvent(QKeyEvent* event) override;
    // The window's end: sets closing and broadcasts "DocWndClosed".
    virtual void OnDestroy();

private:
    void ShowHelp();

    CQVToolbar* toolbar_ = nullptr; // not owned
    std::unique_ptr<CLockBar, void (*)(CLockBar*)> lockBar_{nullptr, nullptr};
    bool created_ = false;
    bool closing_ = false;
    bool destroyed_ = false; // OnDestroy has run
    QUuid id_;
    QString subtitle_;
};

// What the framework asks of a floating palette (the toolkit's palettes
// implement it): save its placement and visibility into its preferences.
class IQVPaletteWindow {
public:
    virtual ~IQVPaletteWindow() = default;
    virtual void SaveWindowState() = 0;
};

// The help viewer window of the process, or null (this never creates one).
// The toolkit's viewer registers itself while it exists; the first one wins.
QWidget* QVHelpViewerWindow();
void QVRegisterHelpViewer(QWidget* viewer);
void QVUnregisterHelpViewer(QWidget* viewer);

// One toolbar item as the "ToolbarState" preference keeps it; the toolkit's
// toolbar knows it as CQVToolbar::InitRec.
struct QVToolbarInitRec {
    std::uint32_t code = 0; // four-character item code
    std::uint8_t flags = 0; // visible
    std::uint8_t padding[3] = {0, 0, 0};
};

// The filter a file dialog with a given filter list used last ("LastFileType");
// the toolkit's file dialog knows it as CQVFileDialog::FilterSelRec.
struct QVFileDialogFilterSelRec {
    std::uint32_t filterKey = 0;  // hash of the dialog's filter list
    std::int32_t filterIndex = 0; // 1-based
};

static_assert(sizeof(QVToolbarInitRec) == 8 && std::is_trivially_copyable_v<QVToolbarInitRec>);
static_assert(sizeof(QVFileDialogFilterSelRec) == 8 && std::is_trivially_copyable_v<QVFileDialogFilterSelRec>);
