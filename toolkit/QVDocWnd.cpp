// The document frame's toolbar: created by the derived toolbar, docked at the
// top of the frame inside a dock that cannot be moved or floated, pinned by a
// lock bar, shown as "ToolbarVis" says.
#include <QToolBar>

#include "framework-core/Utils.h"
#include "framework/DocWnd.h"
#include "framework/Preferences.h"
#include "toolkit/LockBar.h"
#include "toolkit/OwnerDrawMenu.h"
#include "toolkit/QVToolbar.h"

namespace {
constexpr unsigned kAlignTopStyle = 0x2000;
void ReleaseLockBar(CLockBar* lockBar) { delete lockBar; }
} // namespace

bool CQVDocWnd::CreateToolbar(CQVToolbar* toolbar)
{
    if (!toolbar || !toolbar->CreateBar(this, kAlignTopStyle)) return false;
    toolbar_ = toolbar;
    const QString title = QStringLiteral("Zelta Toolbar");
    toolbar->setWindowTitle(title);
    auto* dock = new QToolBar(title, this);
    dock->setObjectName(title);
    dock->setAllowedAreas(Qt::TopToolBarArea);
    dock->setContentsMargins(0, 0, 0, 0);
    dock->addWidget(toolbar);
    addToolBar(Qt::TopToolBarArea, dock);

    auto* lockBar = new CLockBar;
    lockBar->SetBar(dock);
    lockBar->LockBar();
    SetLockBar(lockBar, &ReleaseLockBar);

    CQVPreferences* prefs = CQVPreferences::Current();
    const bool visible = prefs ? prefs->ToolbarVis.Get() : true;
    CUtils::ShowWindowKeepState(dock, visible);
    return true;
}

bool CQVDocWnd::IsToolbarVisible() const { return toolbar_ && !toolbar_->BarWindow()->isHidden(); }

std::uint32_t CQVDocWnd::OnMenuChar(QMenu* menu, char16_t character, unsigned flags)
{
    if (CMenuXP::IsActive() && menu && property(CMenuXP::kMarkProperty).toBool())
        return CMenuXP::OnMenuChar(menu, character, flags);
    return 0;
}
