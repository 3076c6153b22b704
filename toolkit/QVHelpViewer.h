// The single help window: a floating palette showing our own HTML user guide
// from the help folder, with Back, Forward and Home. Links that leave the
// guide are opened with the desktop's default program instead. Its placement,
// visibility and page are kept in the preferences and mirrored into the other
// running instances.
#pragma once
#include "framework-core/Exception.h"
#include "toolkit/QVPalette.h"

#include <QTextBrowser>
#include <QToolButton>

QV_DECLARE_EXCEPTION(CQVXNoDialog, CQVXMain, 20793);
QV_DECLARE_EXCEPTION(CQVXNoHelp, CQVXMain, 20795);

class CQVHelpViewer : public CQVPalette {
    Q_OBJECT
public:
    static constexpr int kDialogId = 1030;
    static constexpr int kIdBack = 1151;
    static constexpr int kIdForward = 1152;
    static constexpr int kIdHome = 1154;
    static constexpr int kIdBrowser = 1155;
    enum Mode { kShow = 1, kHide = 2 };

    // The sync record: its size, the kind and the bound of its address.
    static constexpr int kSyncStateSize = 4208;
    static constexpr int kUrlOffset = 38;
    static constexpr int kUrlChars = 2084; // with the terminator
    static const QUuid& KindGuid();

    explicit CQVHelpViewer(QWidget* parent = nullptr);
    ~CQVHelpViewer() override;

    // The viewer of the process, made (and placed as the preferences say) on
    // first use.
    static CQVHelpViewer* GetInstance();
    // The viewer of the process when there is one.
    static CQVHelpViewer* Instance();
    // Places the viewer (made when needed): a non-empty rectangle fitted onto
    // a screen, else centred on the main window; then shows or hides it.
    static void ShowViewer(const QRect& rect, int mode);
    // How much of a frame's top edge on the screen lets the user take hold
    // of it: a stored place with that much stays, partly off the screen.
    static constexpr int kGrip = 48;

    // The folder of the help pages; the application sets it at start-up.
    static void SetHelpFolder(const QString& folder);
    static QString HelpFolder();
    QString HomePage() const { return homePage_; }

    // Goes to a page (empty: the home page); true when it is a help page.
    bool Navigate(const QString& url, bool show);
    // A file of the help folder (compared by canonical path components) with
    // HTML content that exists.
    bool IsHelpPage(const QString& url) const;
    // Whether the viewer follows a link itself; anything else goes to the
    // desktop's default program.
    bool OnBeforeNavigate(const QString& url);

    void Back();
    void Forward();
    void Home();
    QString CurrentUrl() const;

    QTextBrowser* Browser() const { return browser_; }
    QToolButton* BackButton() const { return back_; }
    QToolButton* ForwardButton() const { return forward_; }
    QToolButton* HomeButton() const { return home_; }

    int GetDialogID() const override { return kDialogId; }
    void UpdateFromDocWnd() override;
    void UpdateOKButton(bool unused) override;
    void SavePlacement() override;
    void ApplySyncState(const QByteArray& record) override;
    void WriteSyncState(QByteArray& record) override;
    int GetSyncStateSize() const override { return kSyncStateSize; }

    // A record's fields after the checks a record from another process needs;
    // false for a malformed one or one of another kind.
    struct SyncState {
        QRect frame;
        bool visiblePref = false;
        bool visible = false;
        QString url;
    };
    static bool ReadSyncState(const QByteArray& record, SyncState& out);

protected:
    bool OnInitDialog() override;
    // Keys typed in the viewer are the viewer's where they mean something
    // here: Escape and the close keys close it, and Copy and Select All act
    // on the page; the crystal's window never gets them.
    bool event(QEvent* e) override;

private:
    void ShowPage(const QUrl& url);

    QTextBrowser* browser_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QToolButton* home_ = nullptr;
    QString homePage_;
    bool initialising_ = true;
};
