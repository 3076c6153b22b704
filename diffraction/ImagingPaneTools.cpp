// The imaging pane's side of the screen tools: it hosts them, draws them back
// to front over the pattern, offers them the mouse and the commands front
// first, and keeps the selected tool at the front of the list.
#include "diffraction/ImagingPane.h"

#include <QContextMenuEvent>

#include "diffraction/DiffractWnd.h"
#include "diffraction/ZeltaDoc.h"
#include "toolkit/ColorPopup.h"
#include "tools/Tool.h"
#include "tools/ToolHost.h"

// What the tools see of the pane.
class CImagingPaneToolHost : public IToolHost {
public:
    // The pane is not owned here: it holds this host in toolHost_, and the back pointer is only
    // good while the pane lives.
    explicit CImagingPaneToolHost(CImagingPane* pane) : pane_(pane) {}

    QWidget* ToolWindow() const override { return pane_; }
    QVGraphics::CQVRect ToolPlotRect() const override
    {
        QVGraphics::CQVRect r;
        pane_->GetPlotRect(r);
        return r;
    }
    void RedrawToolLayer(bool updateNow) override
    {
        // The layer is marked out of date even while painting is suspended, so the change is not
        // lost and shows with the next redraw.
        pane_->InvalidateLayers(CImagingPane::kThirdLayer);
        if (!pane_->IsPaintingSuspended()) pane_->Redraw(updateNow ? CImagingPane::kRedrawNow : CImagingPane::kRedraw);
    }
    CPlotSettings* ToolPlotSettings() const override { return pane_->GetPlotSettings(); }
    CCrystal* ToolCrystal() const override { return pane_->GetCrystal(); }
    bool ToolHasCrystalData() const override { return pane_->HasCrystalData(); }
    // One imaging pane per frame: the pane keeps the frame's list of fits.
    CZoneAxisList* ToolFitList() const override { return &pane_->GridFits(); }
    void ToolCrystalTurned() override
    {
        // Turning the crystal moves the spots, so the pattern has to be redone together with the
        // overlay that marks them.
        if (CDiffractWnd* frame = pane_->GetDiffractWnd())
            frame->UpdateDisplay(CImagingPane::kPatternLayer | CImagingPane::kOverlayLayer, 1, 0, 1);
    }
    bool RouteToolCommand(unsigned id) override { return pane_->OnViewCommand(id); }
    // The help pages are the application's: the frame's route, which the
    // pane passes on, reaches it.
    void ShowToolHelp(unsigned id) override
    {
        if (CDiffractWnd* frame = pane_->GetDiffractWnd()) frame->ExecuteCommand(id);
    }

private:
    CImagingPane* pane_;
};

IToolHost* CImagingPane::ToolHost()
{
    // Made on first use and then kept, as the tools store this pointer as their owner and Tools
    // compares against it.
    if (!toolHost_) toolHost_ = std::make_shared<CImagingPaneToolHost>(this);
    return toolHost_.get();
}

std::vector<CTool*> CImagingPane::Tools() const
{
    std::vector<CTool*> tools;
    CPlotSettings* plot = GetPlotSettings();
    if (!plot) return tools;
    // Making the host on demand changes the pane, so this const method has to cast the const away.
    auto* host = const_cast<CImagingPane*>(this)->ToolHost();
    for (auto& rec : plot->tools) {
        CTool* tool = AsTool(rec.get());
        // Records that are not tools of the screen are left out, so the result can be shorter than
        // the plot's list. The order is kept, front tool first.
        if (!tool) continue;
        // A document read or reset brings records of its own: they answer to this pane.
        if (tool->GetOwner() != host) tool->SetOwner(host);
        tools.push_back(tool);
    }
    return tools;
}

int CImagingPane::VisibleToolCount() const
{
    int n = 0;
    for (CTool* tool : Tools())
        if (tool->IsVisible()) ++n;
    return n;
}

CTool* CImagingPane::FrontTool() const
{
    CPlotSettings* plot = GetPlotSettings();
    if (!plot || plot->tools.empty()) return nullptr;
    // The front tool may be hidden or not selected, and the result may be null; callers check for
    // what they need.
    return AsTool(plot->tools.front().get());
}

CTool* CImagingPane::FindOrCreateTool(ToolKind kind)
{
    CPlotSettings* plot = GetPlotSettings();
    if (!plot) return nullptr;
    CTool* tool = AsTool(plot->FindTool(kind, true));
    // A record that was just created has no owner yet and needs one before it is used.
    if (tool) tool->SetOwner(ToolHost());
    return tool;
}

bool CImagingPane::IsToolVisible(ToolKind kind) const
{
    const CPlotSettings* plot = GetPlotSettings();
    // Looks without creating, unlike FindOrCreateTool: a tool that was never made simply counts as
    // not visible.
    const CToolFlatRec* rec = plot ? plot->FindTool(kind) : nullptr;
    return rec && rec->visible;
}

CTool* CImagingPane::ToolHitTest(const QVGraphics::CQVPoint& point) const
{
    // The list runs front to back, so where tools overlap the one drawn on top is hit.
    for (CTool* tool : Tools())
        if (tool->IsVisible() && tool->HitTest(point)) return tool;
    return nullptr;
}

bool CImagingPane::SelectTool(CTool* tool)
{
    CPlotSettings* plot = GetPlotSettings();
    if (!plot) return false;
    // No tool, or the crosshairs, means that nothing is selected afterwards. The crosshairs are
    // never brought forward, since they belong under the others.
    if (!tool || tool->GetKind() == ToolKind::Crosshairs) {
        for (CTool* t : Tools()) t->Deselect();
        return false;
    }
    auto& list = plot->tools;
    // Already in front: it is selected, but the order has not changed and the result says so.
    if (!list.empty() && AsTool(list.front().get()) == tool) {
        tool->Select();
        return false;
    }
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (AsTool(list[i].get()) != tool) continue;
        if (CTool* front = AsTool(list.front().get())) front->Deselect();
        // The two change places and the rest stay put: picking C in A, B, C gives C, B, A. True
        // tells ArrowToolDown that the stored order changed.
        std::swap(list.front(), list[i]);
        tool->Select();
        return true;
    }
    return false;
}

bool CImagingPane::ToggleTool(ToolKind kind)
{
    CTool* tool = FindOrCreateTool(kind);
    if (!tool) return false;
    tool->ToggleVisible();
    if (tool->IsVisible()) {
        // Only showing a tool selects it; hiding one leaves the list order and the other tools
        // alone.
        SelectTool(tool);
        // Placing a measuring tool wants the arrow to drag it.
        if (kind != ToolKind::Crosshairs) {
            if (CDiffractWnd* frame = GetDiffractWnd()) {
                // Without a toolbar to hold the choice, it is written to the frame directly.
                if (CQVToolbar* bar = frame->GetToolbar()) bar->SetActiveItem(kArrow, true);
                else frame->currentTool = kArrow;
            }
        }
    }
    InvalidateLayers(kThirdLayer);
    Redraw(kRedraw);
    return true;
}

bool CImagingPane::OfferCommandToTools(unsigned id)
{
    std::vector<CTool*> tools = Tools();
    // The tool whose menu is open is asked first.
    if (contextTool_) {
        auto it = std::find(tools.begin(), tools.end(), contextTool_);
        // Moves that tool to the start and keeps the others in order: A, B, C with C's menu open
        // becomes C, A, B. This is a local list, so the drawing order does not change.
        if (it != tools.end()) std::rotate(tools.begin(), it, it + 1);
    }
    for (CTool* tool : tools) {
        // Hidden tools get no commands, except the one whose menu is open.
        if (!tool->IsVisible() && tool != contextTool_) continue;
        if (tool->OnCommand(id)) return true;
    }
    return false;
}

bool CImagingPane::UpdateToolCommand(CQVCmdUI& ui)
{
    CTool* tool = contextTool_;
    // With no menu open, the selected front tool decides the state of the command; an unselected
    // one has no say.
    if (!tool) {
        CTool* front = FrontTool();
        if (front && front->IsSelected()) tool = front;
    }
    return tool && tool->OnUpdateCmdUI(ui);
}

void CImagingPane::DrawTools(QPainter* g, const QVGraphics::CQVRect& plot)
{
    std::vector<CTool*> tools = Tools();
    int layer = 2;
    // Back to front: the front tool ends on top.
    for (auto it = tools.rbegin(); it != tools.rend(); ++it) {
        // A hidden tool uses up no depth number: with three visible, the depths from back to front
        // are 2, 3 and 4.
        if (!(*it)->IsVisible()) continue;
        (*it)->SetDepth(layer++);
        (*it)->Draw(g, plot);
    }
}

void CImagingPane::AttachTools()
{
    if (suspended_) {
        // A drag or measurement from before the suspension must not carry on in the newly attached
        // document.
        ResetMouseState();
        suspended_ = false;
    }
    CPlotSettings* plot = GetPlotSettings();
    if (!plot) return;
    AdoptTools(*plot, ToolHost());
    // The crosshairs stay at the back, under every other tool.
    auto& list = plot->tools;
    // Comes before the search, so that there are crosshairs in the list to move back.
    FindOrCreateTool(ToolKind::Crosshairs);
    // Writing i + 1 on the left avoids size() - 1, which would wrap round for an empty list. The
    // last place is not visited, as crosshairs found there are already right.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        if (list[i]->Kind() == ToolKind::Crosshairs) {
            std::swap(list[i], list.back());
            break;
        }
    }
}

void CImagingPane::contextMenuEvent(QContextMenuEvent* event)
{
    QVGraphics::CQVPoint at(float(event->pos().x()), float(event->pos().y()));
    CTool* tool = ToolHitTest(at);
    if (!tool) {
        QWidget::contextMenuEvent(event);
        return;
    }
    CTool* old = contextTool_;
    // Set while the menu call runs, because OfferCommandToTools and UpdateToolCommand read it to
    // put this tool first. The old value is restored afterwards, so nested calls do not lose the
    // outer tool.
    contextTool_ = tool;
    tool->ShowContextMenu(this, event->globalPos().x(), event->globalPos().y());
    contextTool_ = old;
    event->accept();
}

void CImagingPane::OnColorChosen(std::uint32_t colorref)
{
    CTool* crosshairs = FindOrCreateTool(ToolKind::Crosshairs);
    if (!crosshairs) return;
    // 0x00BBGGRR to an opaque ARGB.
    const std::uint32_t r = colorref & 0xFFu, g = (colorref >> 8) & 0xFFu, b = (colorref >> 16) & 0xFFu;
    // Red and blue change places: 0x000080FF has red FF, green 80 and blue 00, and becomes
    // 0xFFFF8000.
    crosshairs->SetColor(0xFF000000u | (r << 16) | (g << 8) | b);
}

bool CImagingPane::IsColorMessage(unsigned message)
{
    return message == kMsgColorSelEnd || message == kMsgColorSelCancel;
}
