/*
 * Shows the guide's pages in a text browser inside a palette window and passes other addresses on
 * to be opened outside. ShowViewer creates the shared viewer when there is none, then initialises,
 * places and announces it. The browser's own link handling is off, so links and Navigate calls go
 * through OnBeforeNavigate before ShowPage changes the source. Frame and visibility are kept in
 * the preferences and exchanged through a fixed-size record, which WriteSyncState fills and
 * ReadSyncState checks before ApplySyncState acts on it.
 */
#include "toolkit/QVHelpViewer.h"

#include "framework/Message.h"
#include "framework/AppPreferences.h"
#include "framework/ProcessUtils.h"
#include "platform/ResString.h"
#include "toolkit/ControlId.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMimeDatabase>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QtEndian>

namespace {

CQVHelpViewer* gViewer = nullptr;
QString gHelpFolder;

// A page named by a path or a URL, as a URL the browser can show.
QUrl PageUrl(const QString& page)
{
    // A path must not be parsed as a URL, where a '#' in a file name would start a fragment.
    if (page.startsWith(u'/')) return QUrl::fromLocalFile(page);
    return QUrl(page);
}

// The binary GUID layout: the first three fields little-endian.
void WriteGuid(char* out, const QUuid& id)
{
    // Fills 16 bytes, with fields at offsets 0, 4, 6 and 8. The first field 7d2f4a91 is stored as
    // 91 4a 2f 7d, while the last eight bytes keep their order. ReadGuid must mirror this.
    qToLittleEndian(id.data1, out);
    qToLittleEndian(id.data2, out + 4);
    qToLittleEndian(id.data3, out + 6);
    std::memcpy(out + 8, id.data4, 8);
}

QUuid ReadGuid(const char* in)
{
    uchar d4[8];
    std::memcpy(d4, in + 8, 8);
    return QUuid(qFromLittleEndian<quint32>(in), qFromLittleEndian<quint16>(in + 4), qFromLittleEndian<quint16>(in + 6),
                 d4[0], d4[1], d4[2], d4[3], d4[4], d4[5], d4[6], d4[7]);
}

// Escape, and the frame's close keys (Close, Close Without Saving), which
// close the window they are typed in.
bool IsCloseKey(const QKeyEvent* e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (e->key() == Qt::Key_Escape && mods == Qt::NoModifier) return true;
    if (e->matches(QKeySequence::Close)) return true;
    return e->key() == Qt::Key_W && mods == (Qt::ControlModifier | Qt::ShiftModifier);
}

} // namespace

const QUuid& CQVHelpViewer::KindGuid()
{
    // Marks a sync record as the help viewer's; ReadSyncState refuses a record that carries
    // another value.
    static const QUuid id(QStringLiteral("7d2f4a91-5c3e-4b08-9a6d-e1f03b2c8457"));
    return id;
}

CQVHelpViewer::CQVHelpViewer(QWidget* parent) : CQVPalette(parent)
{
    ++updating_.count; // held until the first page is shown
    SetHasOKButton(false);
    setObjectName(QStringLiteral("CQVHelpViewer"));
    back_ = new QToolButton(this);
    forward_ = new QToolButton(this);
    home_ = new QToolButton(this);
    back_->setArrowType(Qt::LeftArrow);
    forward_->setArrowType(Qt::RightArrow);
    home_->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    QVSetControlId(back_, kIdBack);
    QVSetControlId(forward_, kIdForward);
    QVSetControlId(home_, kIdHome);
    browser_ = new QTextBrowser(this);
    QVSetControlId(browser_, kIdBrowser);
    // Links are ours to decide: the guide's pages here, the rest outside.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back_);
    buttons->addWidget(forward_);
    buttons->addStretch(1);
    buttons->addWidget(home_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(buttons);
    layout->addWidget(browser_, 1);
    connect(back_, &QToolButton::clicked, this, &CQVHelpViewer::Back);
    connect(forward_, &QToolButton::clicked, this, &CQVHelpViewer::Forward);
    connect(home_, &QToolButton::clicked, this, &CQVHelpViewer::Home);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        const QUrl target = browser_->source().resolved(link);
        const QString text = target.isLocalFile() ? target.toString() : link.toString();
        if (OnBeforeNavigate(text)) ShowPage(target);
    });
    // The first viewer built becomes the shared one; a later one registers itself but does not
    // replace it.
    if (!gViewer) gViewer = this;
    QVRegisterHelpViewer(this);
}

CQVHelpViewer::~CQVHelpViewer()
{
    QVUnregisterHelpViewer(this);
    // Cleared by its owner alone, so the end of another viewer leaves the shared pointer valid.
    if (gViewer == this) gViewer = nullptr;
}

CQVHelpViewer* CQVHelpViewer::Instance() { return gViewer; }

void CQVHelpViewer::SetHelpFolder(const QString& folder) { gHelpFolder = folder; }
QString CQVHelpViewer::HelpFolder() { return gHelpFolder; }

CQVHelpViewer* CQVHelpViewer::GetInstance()
{
    if (gViewer) return gViewer;
    bool visible = false;
    QRect rect;
    if (const auto prefs = CPreferences::Get()) {
        visible = prefs->HelpWinVisible.Get();
        rect = prefs->HelpWinRect.Get();
    }
    try {
        ShowViewer(rect, visible ? kShow : kHide);
    } catch (...) {
        // The constructor has already set gViewer, so without this a failure during set-up would
        // leave a half-prepared viewer for the next call to return. Deleting null does nothing
        // when ShowViewer has removed it already.
        delete gViewer;
        gViewer = nullptr;
        throw;
    }
    return gViewer;
}

void CQVHelpViewer::ShowViewer(const QRect& rect, int mode)
{
    CQVHelpViewer* viewer = gViewer;
    if (!viewer) {
        viewer = new CQVHelpViewer();
        if (!viewer->created) {
            delete viewer;
            QVThrow<CQVXNoDialog>(2, 0, __LINE__);
        }
    }
    viewer->InitDialog();
    // Shown before it is placed: a window's frame is known once it is shown.
    if (mode == kShow) viewer->show();
    const QRect frame = viewer->ChosenFrame();
    QRect target = rect;
    // Without a stored place the window keeps its size and is centred on the main window. With
    // one, a viewer that keeps its own size takes just the position.
    if (target.isEmpty()) {
        target = frame;
        if (QWidget* main = GetMainWnd()) target.moveCenter(main->frameGeometry().center());
    } else if (viewer->KeepsOwnSize()) {
        target.setSize(frame.size());
    }
    QScreen* screen = QGuiApplication::screenAt(target.center());
    // screenAt gives null when the centre lies on no screen, for instance after a monitor was
    // unplugged.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        // Fitted onto the screen: shrunk only when larger; a place the user
        // can take hold of (the top edge on the screen for a grip's length)
        // stays, partly off the screen as the user may have put it; any
        // other is moved inside, title bar included.
        const QRect avail = screen->availableGeometry();
        target.setSize(target.size().boundedTo(avail.size()));
        const int grip = std::min(kGrip, target.width());
        // The width in pixels that lies on the screen. QRect::right() is left + width - 1, hence
        // the + 1: a window from 1800 to 2199 on a screen from 0 to 1919 has 1919 - 1800 + 1 =
        // 120.
        const int across = std::min(target.right(), avail.right()) - std::max(target.left(), avail.left()) + 1;
        if (target.top() < avail.top() || target.top() > avail.bottom() - kGrip + 1 || across < grip) {
            // std::clamp needs its lower bound not above the upper one, which holds because the
            // size was cut to the screen above. On a screen from 0 to 1919 a window 400 wide gets
            // a left edge from 0 to 1520.
            target.moveLeft(std::clamp(target.left(), avail.left(), avail.right() - target.width() + 1));
            target.moveTop(std::clamp(target.top(), avail.top(), avail.bottom() - target.height() + 1));
        }
    }
    viewer->PlaceFrame(target);
    if (mode == kShow) {
        viewer->visible_ = true;
        viewer->raise();
    } else if (mode == kHide) {
        viewer->hide();
        viewer->visible_ = false;
    }
    CQVMsgChild(viewer, QVMsgPaletteOpened.id, mode).Deliver();
    // Comes after visible_ and the frame are settled, since both are stored here.
    viewer->SavePlacement();
    viewer->PaletteSyncOut();
}

bool CQVHelpViewer::OnInitDialog()
{
    CQVPalette::OnInitDialog();
    const QString folder = HelpFolder();
    const QString page = Res(1353);
    if (!folder.isEmpty() && !page.isEmpty()) homePage_ = folder + u'/' + page;
    // Reported, not thrown: the viewer opens without a page, and UpdateOKButton disables the Home
    // button.
    if (!QFileInfo(homePage_).isFile()) CQVXNoHelp(2, 0, __LINE__).Report();
    back_->setEnabled(false);
    forward_->setEnabled(false);
    UpdateOKButton(false);
    // Must run while initialising_ is still true, because that is when UpdateFromDocWnd loads the
    // home page.
    UpdateFromDocWnd();
    initialising_ = false;
    // Releases the hold the constructor put on updating_.
    updating_.Leave();
    return false;
}

void CQVHelpViewer::UpdateFromDocWnd()
{
    CQVPalette::UpdateFromDocWnd();
    // The test for an empty source keeps a page that is already shown from being replaced.
    if (initialising_ && browser_->source().isEmpty() && !homePage_.isEmpty()) Navigate(homePage_, false);
}

void CQVHelpViewer::UpdateOKButton(bool) { home_->setEnabled(!homePage_.isEmpty() && QFileInfo(homePage_).isFile()); }

bool CQVHelpViewer::IsHelpPage(const QString& url) const
{
    if (url.isEmpty()) return false;
    const QFileInfo folder(HelpFolder());
    if (HelpFolder().isEmpty() || !folder.isDir()) return false;
    const QUrl parsed(url);
    const QString path = parsed.isLocalFile() ? parsed.toLocalFile() : url;
    const QFileInfo page(path);
    if (!page.isFile()) return false;
    // The type is judged by the file name, without reading the file.
    if (!QMimeDatabase().mimeTypeForFile(page, QMimeDatabase::MatchExtension).inherits(QStringLiteral("text/html")))
        return false;
    // Whole components of the canonical paths: "help-extra" is not inside
    // "help", and names differing in case are different files here.
    const QString root = folder.canonicalFilePath();
    const QString canonical = page.canonicalFilePath();
    return !root.isEmpty() && canonical.startsWith(root + u'/');
}

bool CQVHelpViewer::OnBeforeNavigate(const QString& url)
{
    if (IsHelpPage(url)) return true;
    // The compared prefix is 11 characters long. True keeps a script address from being opened
    // outside, and ShowPage then ignores it.
    if (url.left(11).compare(QLatin1String("javascript:"), Qt::CaseInsensitive) == 0) return true;
    // During set-up a missing home page must not start an outside program.
    if (initialising_) return false;
    if (auto* main = qobject_cast<QMainWindow*>(GetMainWnd())) {
        if (auto* status = main->findChild<QStatusBar*>()) status->showMessage(Res(1352), 3000);
    }
    OpenURLOrPath(url, true);
    return false;
}

void CQVHelpViewer::ShowPage(const QUrl& url)
{
    // A script address has nothing to show here.
    if (url.scheme().compare(QLatin1String("javascript"), Qt::CaseInsensitive) == 0) return;
    browser_->setSource(url);
}

bool CQVHelpViewer::Navigate(const QString& url, bool show)
{
    const QString target = url.isEmpty() ? homePage_ : url;
    // This is also the return value: it tells whether the target is a guide page, not whether the
    // window was shown. For other addresses the window is left as it is.
    const bool help = IsHelpPage(target);
    if (OnBeforeNavigate(target)) ShowPage(PageUrl(target));
    if (help && show) {
        visible_ = true;
        if (isMinimized()) showNormal();
        else if (isMaximized()) showMaximized();
        else this->show();
        setEnabled(true);
        PaletteSyncOut();
    }
    return help;
}

bool CQVHelpViewer::event(QEvent* e)
{
    // A shortcut override claims the key before the frame's shortcuts see it
    // (a tool window's keys reach its owner's shortcuts otherwise).
    if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        const bool copy = key->matches(QKeySequence::Copy);
        const bool selectAll = key->matches(QKeySequence::SelectAll);
        const bool closeKey = IsCloseKey(key);
        if (closeKey || copy || selectAll) {
            key->accept();
            // Typed where the page did not take it itself.
            if (e->type() == QEvent::KeyPress) {
                if (closeKey) close();
                else if (copy) browser_->copy();
                else browser_->selectAll();
            }
            return true;
        }
    }
    return CQVPalette::event(e);
}

void CQVHelpViewer::Back() { browser_->backward(); }
void CQVHelpViewer::Forward() { browser_->forward(); }
void CQVHelpViewer::Home() { Navigate(homePage_, false); }
QString CQVHelpViewer::CurrentUrl() const { return browser_->source().toString(); }

void CQVHelpViewer::SavePlacement()
{
    const auto prefs = CPreferences::Get();
    if (!prefs) return;
    prefs->HelpWinRect.Set(ChosenFrame());
    // While the application is inactive, the stored visibility stays as it is and just the frame
    // is saved.
    if (applicationActive_) prefs->HelpWinVisible.Set(visible_);
}

void CQVHelpViewer::WriteSyncState(QByteArray& record)
{
    // Sets the size and zeroes every byte, which also supplies the null that ends the address.
    record.fill('\0', kSyncStateSize);
    char* p = record.data();
    WriteGuid(p, KindGuid());
    qToLittleEndian(quint32(internalWinId()), p + 16);
    const QRect frame = ChosenFrame();
    // Right and bottom are exclusive here, unlike QRect::right(): left 100 and width 400 are
    // stored as 100 and 500, and the reader gets 500 - 100 = 400.
    const qint32 edges[4] = {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
    for (int i = 0; i < 4; ++i) qToLittleEndian(edges[i], p + 20 + 4 * i);
    bool visiblePref = false;
    if (const auto prefs = CPreferences::Get()) visiblePref = prefs->HelpWinVisible.Get();
    p[36] = visiblePref ? 1 : 0;
    p[37] = visible_ ? 1 : 0;
    // A longer address is cut so that the last unit of the field stays null; ReadSyncState refuses
    // a record without one.
    const QString url = CurrentUrl().left(kUrlChars - 1);
    for (qsizetype i = 0; i < url.size(); ++i) qToLittleEndian(quint16(url.at(i).unicode()), p + kUrlOffset + 2 * i);
}

bool CQVHelpViewer::ReadSyncState(const QByteArray& record, SyncState& out)
{
    if (record.size() != kSyncStateSize) return false;
    const char* p = record.constData();
    if (ReadGuid(p) != KindGuid()) return false;
    qint32 e[4];
    for (int i = 0; i < 4; ++i) e[i] = qFromLittleEndian<qint32>(p + 20 + 4 * i);
    // Taken in 64 bits, because the difference of two extreme 32-bit edges would overflow.
    const qint64 width = qint64(e[2]) - e[0];
    const qint64 height = qint64(e[3]) - e[1];
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
    if (std::abs(qint64(e[0])) > 1000000 || std::abs(qint64(e[1])) > 1000000) return false;
    // The address must end within its field.
    QString url;
    int i = 0;
    for (; i < kUrlChars; ++i) {
        const char16_t c = qFromLittleEndian<quint16>(p + kUrlOffset + 2 * i);
        if (c == 0) break;
        url.append(QChar(c));
    }
    // No null was found in the whole field. out is filled after this last test, so a refused
    // record leaves it untouched.
    if (i == kUrlChars) return false;
    out.frame = QRect(e[0], e[1], int(width), int(height));
    out.visiblePref = p[36] != 0;
    out.visible = p[37] != 0;
    out.url = url;
    return true;
}

void CQVHelpViewer::ApplySyncState(const QByteArray& record)
{
    SyncState state;
    if (!ReadSyncState(record, state)) return;
    visible_ = state.visible;
    // Shown first: a window's frame is known once it is shown.
    if (applicationActive_) ShowPalette(visible_);
    PlaceFrame(state.frame);
    if (const auto prefs = CPreferences::Get()) prefs->HelpWinVisible.Set(state.visiblePref);
    // Only a page of our own guide: another process never makes this one
    // open an address outside.
    if (IsHelpPage(state.url)) Navigate(state.url, false);
}
