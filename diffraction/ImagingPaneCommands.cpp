// The imaging pane's View and Picture commands with their menu states, the
// toolbar's push-button actions, and the messages about the picture on screen.
#include "diffraction/ImagingPane.h"

#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

#include "diffraction/DiffractWnd.h"
#include "diffraction/GraphicsPane.h"
#include "diffraction/ZeltaDoc.h"
#include "framework-core/Status.h"
#include "framework/Message.h"
#include "graphics/ImageFiles.h"
#include "platform/MenuCommand.h"
#include "diffraction/TiltAngleDlg.h"
#include "diffraction/ViewDirDlg.h"
#include "diffraction/ViewOptionsDlg.h"
#include "platform/ResString.h"
#include "toolkit/QVFileDialog.h"
#include "tools/Tool.h"
#include "resources/menus/CommandIds.h"

namespace {

// Indexed by the command id minus kOpacity0, both when a preset is applied and when its menu item
// is ticked. The order must follow the ids, and the ids from kOpacity0 to kOpacity100 must be five
// consecutive numbers, or the index runs past the end.
constexpr float kOpacityPresets[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

// An id not named here falls through to the crosshairs, kShowCrosshairs among them. A command for
// another tool therefore needs its own case, or it would act on the crosshairs.
ToolKind KindOfCommand(unsigned id)
{
    switch (id) {
    case Cmd::kResetGrid:
    case Cmd::kShowGrid: return ToolKind::Grid;
    case Cmd::kResetProtractor:
    case Cmd::kShowProtractor: return ToolKind::Protractor;
    case Cmd::kResetRuler:
    case Cmd::kShowRuler: return ToolKind::Ruler;
    default: return ToolKind::Crosshairs;
    }
}

// One flag of the three is enough. With only the lattice absences shown, kShowAllAbsences
// therefore turns all three off, and choosing it again turns all three on.
bool AnyAbsences(const CPlotSettings& plot)
{
    return plot.showLatticeAbsences || plot.showSpacegroupAbsences || plot.showOtherAbsences;
}

// True for modes 3, 5, 6 and 7 but not for 4. The layer items of the menu are greyed in these
// modes.
bool IsLaueOrTEM(const CPlotSettings& plot)
{
    const int mode = int(plot.mode);
    return mode == 3 || (mode >= 5 && mode <= 7);
}

} // namespace

// The static is shared by all panes and returned by reference, so a caller installs a player by
// assigning to the result. It starts empty, and calling an empty std::function throws, so test it
// first.
std::function<void(unsigned)>& CImagingPane::SoundPlayer()
{
    static std::function<void(unsigned)> player;
    return player;
}

// Empty by default, in which case ChoosePicture shows its own file dialog. A function assigned
// here replaces that dialog; it gets the parent widget and the file filter, and an empty string
// from it counts as cancelled.
std::function<QString(QWidget*, const QString&)>& CImagingPane::PicturePrompt()
{
    static std::function<QString(QWidget*, const QString&)> prompt;
    return prompt;
}

// Starts with a runner that calls exec(), unlike the two hooks above. RunDialog calls it without
// testing it, so a replacement must not be empty.
std::function<int(QDialog&)>& CImagingPane::DialogRunner()
{
    static std::function<int(QDialog&)> runner = [](QDialog& dialog) { return dialog.exec(); };
    return runner;
}

namespace {

// The dialogs mark the document modified and redraw themselves on OK.
template <class Dialog>
void RunDialog(QWidget* parent)
{
    // The dialog lives on the stack and is destroyed on return, so a runner must be finished with
    // it before it returns. The runner's result is dropped.
    Dialog dialog(parent);
    CImagingPane::DialogRunner()(dialog);
}

} // namespace

// Covers both the push buttons that OnNewTool acts on and the tools and targets, such as "simu"
// and "pict", that it leaves alone. The search is linear, so the order of the codes does not
// matter.
bool CImagingPane::IsToolbarCode(std::uint32_t code)
{
    static constexpr std::uint32_t codes[] = {
        QVFourCC("simu"), QVFourCC("pict"), QVFourCC("both"), QVFourCC("arrw"), QVFourCC("move"), QVFourCC("rota"),
        QVFourCC("dist"), QVFourCC("angl"), QVFourCC("rduc"), QVFourCC("magn"), QVFourCC("dsat"), QVFourCC("satu"),
        QVFourCC("spt-"), QVFourCC("spt+"), QVFourCC("cnv-"), QVFourCC("cnv+"), QVFourCC("rylf"), QVFourCC("ryrt"),
        QVFourCC("rxup"), QVFourCC("rxdn"), QVFourCC("rzac"), QVFourCC("rzcw"), QVFourCC("view"), QVFourCC("cent"),
        QVFourCC("cros"), QVFourCC("rulr"), QVFourCC("prot"), QVFourCC("grid"), QVFourCC("labl"), QVFourCC("sgam"),
        QVFourCC("mags")};
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// ---- Commands ----

bool CImagingPane::OnViewCommand(unsigned id)
{
    if (!Cmd::InRanges(Cmd::kImagingPaneRanges, id)) return false;
    // Handled and changed are separate answers. Picking the colour already in use is handled, so
    // the pane takes the focus and the command goes no further, but it is not a change, so the
    // document stays unmarked.
    const CommandResult result = RunViewCommand(id);
    // Only a command that changed something marks the document modified: a
    // dialog that was cancelled or a value set again changes nothing.
    if (result.changed) {
        if (CZeltaDoc* doc = GetDocument()) doc->SetModifiedFlag(true);
        InvalidateLayers(result.layers);
        Redraw(kRedraw);
        if (CDiffractWnd* frame = GetDiffractWnd()) {
            frame->UpdateTitle();
            CQVMsgGeneral(QVMsgDocWndModified.id, QVLParam(frame), 0, false).Deliver(CQVMessage::kSent);
        }
    }
    if (result.handled) setFocus(Qt::OtherFocusReason);
    return result.handled;
}

// Carries out the command and leaves marking and redrawing to OnViewCommand, which acts on the
// returned flags. Commands that refresh the display by another path, such as ResetCentre, the
// dialogs and Zoom, report only that they were handled. With no plot settings nothing is handled.
CImagingPane::CommandResult CImagingPane::RunViewCommand(unsigned id)
{
    CommandResult result;
    CPlotSettings* plot = GetPlotSettings();
    CCrystal* crystal = GetCrystal();
    if (!plot) return result;
    // A setting that takes a new value; `layers` what it redraws.
    auto set = [&result](auto& field, auto value, int layers) {
        // Set before the comparison, so that choosing the current value again still counts as
        // handled.
        result.handled = true;
        if (field == value) return;
        field = value;
        result.changed = true;
        result.layers = layers;
    };
    auto toggle = [&result](bool& field, int layers) {
        result.handled = true;
        field = !field;
        result.changed = true;
        result.layers = layers;
    };
    constexpr int kPatternOverlay = kPatternLayer | kOverlayLayer;
    using Colour = QVTypes::ReflexionColorType;
    switch (id) {
    case Cmd::kResetPlotCentre:
    case Cmd::kResetPictureCentre:
        result.handled = true;
        // ResetCentre updates the display through the frame itself, so no change or layers are
        // reported here.
        ResetCentre(id);
        return result;
    // The colour numbers do not follow the order of the commands: intensity is 2 and phase is 1.
    // OnUpdateCommandUI ticks the items by the same numbers, so the two places must agree.
    case Cmd::kColourDefault: set(plot->reflexionColor, Colour(0), kPatternOverlay); return result;
    case Cmd::kColourIntensity: set(plot->reflexionColor, Colour(2), kPatternOverlay); return result;
    case Cmd::kColourPhase: set(plot->reflexionColor, Colour(1), kPatternOverlay); return result;
    case Cmd::kColourWavelength: set(plot->reflexionColor, Colour(3), kPatternOverlay); return result;
    case Cmd::kLayerDecrease:
    case Cmd::kLayerIncrease:
    case Cmd::kLayerZero:
    case Cmd::kLayerFirst:
    case Cmd::kLayerSecond:
    case Cmd::kLayerThird: {
        if (!crystal) return result;
        std::int32_t layer = crystal->layer;
        if (id == Cmd::kLayerDecrease || id == Cmd::kLayerIncrease) {
            // ChangeLayer is used only to find out the next layer. The old value is put back so
            // that set() can compare the two: left in place, the new layer would equal the field
            // and no change would be reported. If ChangeLayer does not move the layer, the command
            // is handled without a change.
            const std::int32_t old = layer;
            crystal->ChangeLayer(id == Cmd::kLayerIncrease ? 1 : -1);
            layer = crystal->layer;
            crystal->layer = old;
        } else {
            layer = id == Cmd::kLayerZero ? 0 : id == Cmd::kLayerFirst ? 1 : id == Cmd::kLayerSecond ? 2 : 3;
        }
        set(crystal->layer, layer, kPatternOverlay);
        return result;
    }
    case Cmd::kResetGrid:
    case Cmd::kResetProtractor:
    case Cmd::kResetRuler: {
        // The tool may be created by this call, so a reset also works on one that did not exist
        // yet. If none can be had, the command stays unhandled.
        CTool* tool = FindOrCreateTool(KindOfCommand(id));
        if (!tool) return result;
        result.handled = true;
        tool->Reset();
        result.changed = true;
        result.layers = kThirdLayer;
        return result;
    }
    case Cmd::kShowCrosshairs:
    case Cmd::kShowGrid:
    case Cmd::kShowProtractor:
    case Cmd::kShowRuler: {
        if (!ToggleTool(KindOfCommand(id))) return result;
        result.handled = true;
        result.changed = true;
        result.layers = kThirdLayer;
        return result;
    }
    case Cmd::kShowAllAbsences: {
        // Decided once, before any flag is written, so the three flags end up equal whatever
        // mixture they started from.
        const bool on = !AnyAbsences(*plot);
        result.handled = true;
        plot->showLatticeAbsences = plot->showSpacegroupAbsences = plot->showOtherAbsences = on;
        result.changed = true;
        result.layers = kPatternOverlay;
        return result;
    }
    case Cmd::kShowLabels: toggle(plot->showHKL, kPatternOverlay); return result;
    case Cmd::kShowLatticeAbsences: toggle(plot->showLatticeAbsences, kPatternOverlay); return result;
    case Cmd::kShowDSpacingLimit: toggle(plot->showDMin, kPatternOverlay); return result;
    case Cmd::kShowOtherAbsences: toggle(plot->showOtherAbsences, kPatternOverlay); return result;
    case Cmd::kShowSpacegroupAbsences: toggle(plot->showSpacegroupAbsences, kPatternOverlay); return result;
    case Cmd::kActualSize: {
        result.handled = true;
        // The old values are read first because both fields are then overwritten. An automatic
        // scale that happens to be 1.0 still counts as a change, since the mode is switched; a
        // fixed scale of 1.0 does not. SetPictureAutoScale is not used here, as it would store the
        // fitted scale where 1.0 is wanted.
        const bool wasAuto = plot->picture.autoScale;
        const float oldScale = plot->picture.scale;
        plot->picture.autoScale = false;
        plot->picture.scale = 1.0f;
        result.changed = wasAuto || oldScale != 1.0f;
        result.layers = kPatternOverlay;
        return result;
    }
    case Cmd::kAutoScale: set(plot->picture.autoScale, true, kPatternOverlay); return result;
    case Cmd::kChoosePicture:
        result.handled = true;
        ChoosePicture();
        return result;
    case Cmd::kViewDirection:
    case Cmd::kViewOptions:
    case Cmd::kTiltAngle: {
        QWidget* parent = GetDiffractWnd();
        // Without a frame to own the dialog the command stays unhandled.
        if (!parent) return result;
        result.handled = true;
        if (id == Cmd::kViewDirection) RunDialog<CViewDirDlg>(parent);
        else if (id == Cmd::kViewOptions) RunDialog<CViewOptions>(parent);
        else RunDialog<CTiltAngleDlg>(parent);
        return result;
    }
    case Cmd::kClearRotation: set(plot->picture.angle, 0.0f, kPatternOverlay); return result;
    case Cmd::kFixedScale: {
        result.handled = true;
        if (!plot->picture.autoScale) return result;
        // Clearing the flag directly would bring back whatever scale was last stored. This call
        // first copies the fitted one, so a picture fitted at 0.4 stays at 0.4.
        SetPictureAutoScale(false);
        picture_.Redraw();
        result.changed = true;
        return result;
    }
    case Cmd::kInverse: toggle(plot->picture.invert, kPatternLayer); return result;
    case Cmd::kOpacityDecrease:
    case Cmd::kOpacityIncrease: {
        result.handled = true;
        const float old = plot->picture.opacity;
        SetPictureOpacity(old + (id == Cmd::kOpacityIncrease ? 0.01f : -0.01f));
        // Compared after SetPictureOpacity has clamped the value. An increase at 1.0 asks for
        // 1.01, gets 1.0 and so does not mark the document. The layers need not be named, since
        // that method has already invalidated them all.
        result.changed = plot->picture.opacity != old;
        return result;
    }
    case Cmd::kRotate90:
        result.handled = true;
        // A quarter turn lowers the angle: 30 becomes -60 before FoldDegrees is applied to it.
        plot->picture.angle = FoldDegrees(plot->picture.angle - 90.0f);
        result.changed = true;
        result.layers = kPatternOverlay;
        return result;
    case Cmd::kPictureZoomIn:
    case Cmd::kPictureZoomOut:
    case Cmd::kZoomIn:
    case Cmd::kZoomOut: {
        result.handled = true;
        // A picture that is not aimed at keeps its fit.
        if (TargetsPicture()) SetPictureAutoScale(false);
        // One step of the picture's own zoom commands is 25 times that of the general ones, 0.5
        // against 0.02.
        const float step = id == Cmd::kPictureZoomIn    ? 0.5f
                           : id == Cmd::kPictureZoomOut ? -0.5f
                           : id == Cmd::kZoomIn         ? 0.02f
                                                        : -0.02f;
        // Zoom tells the frame the new scale; the frame marks the document.
        Zoom(step);
        return result;
    }
    default: break;
    }
    // The presets are handled as a range, after the switch, because the distance from kOpacity0 is
    // the index into kOpacityPresets.
    if (id >= Cmd::kOpacity0 && id <= Cmd::kOpacity100) {
        result.handled = true;
        const float old = plot->picture.opacity;
        SetPictureOpacity(kOpacityPresets[id - Cmd::kOpacity0]);
        result.changed = plot->picture.opacity != old;
        return result;
    }
    // The tools' ids go to the visible tools, front first.
    if (Cmd::InRanges(Cmd::kToolRanges, id) && OfferCommandToTools(id)) {
        result.handled = true;
        // A tool reports only whether it took the command, so each one taken counts as a change to
        // the document.
        result.changed = true;
    }
    return result;
}

// A menu id resets just the centre it names. Id 0 comes from the toolbar's "cent" button and
// follows the current target, so the plot and the picture can both be reset in one call.
void CImagingPane::ResetCentre(unsigned id)
{
    CPlotSettings* plot = GetPlotSettings();
    CDiffractWnd* frame = GetDiffractWnd();
    if (!plot || !frame) return;
    bool now = false;
    if (id == Cmd::kResetPlotCentre || (id == 0 && TargetsSimulation())) {
        plot->plotOffset = QVGraphics::CQVPoint();
        now = true;
    }
    if (id == Cmd::kResetPictureCentre || (id == 0 && TargetsPicture())) plot->picture.offset = QVGraphics::CQVPoint();
    // The second argument is 2 when the plot's offset was reset and 1 otherwise, even if the
    // picture's offset was reset too.
    frame->UpdateDisplay(kPatternLayer | kOverlayLayer, now ? 2 : 1, 0, 1);
}

// Changes the settings only; redrawing and marking the document are left to the caller. Nothing
// happens when the mode is already the one asked for, so a scale that is already fixed is not
// overwritten.
void CImagingPane::SetPictureAutoScale(bool on)
{
    CPlotSettings* plot = GetPlotSettings();
    if (!plot || plot->picture.autoScale == on) return;
    // Fixing the scale keeps the size the fit last chose.
    if (!on) {
        // The picture is synchronised while autoScale is still on, and the flag is cleared only at
        // the end. Clearing it first would lose the fit whose scale is about to be read.
        SyncPicture();
        // A scale of zero or less is not a usable size, so the stored one is kept.
        if (picture_.GetScale() > 0.0f) plot->picture.scale = picture_.GetScale();
    }
    plot->picture.autoScale = on;
}

void CImagingPane::SetPictureOpacity(float opacity)
{
    CPlotSettings* plot = GetPlotSettings();
    // A NaN would pass through std::clamp unchanged, because its comparisons are all false.
    // Infinities are turned away here too instead of being clamped to 0 or 1.
    if (!plot || !std::isfinite(opacity)) return;
    plot->picture.opacity = std::clamp(opacity, 0.0f, 1.0f);
    // Invalidates and redraws even when the clamped value equals the old one. Callers compare the
    // opacity themselves to tell whether it changed.
    InvalidateLayers(kAllLayers);
    Redraw(kRedraw);
}

// One command both removes and loads. If HasPictureToRemove says yes, the picture is dropped and
// the method ends without asking for a file, so replacing a picture takes two uses of the command.
void CImagingPane::ChoosePicture()
{
    CPlotSettings* plot = GetPlotSettings();
    CDiffractWnd* frame = GetDiffractWnd();
    if (!plot || !frame) return;
    if (HasPictureToRemove()) {
        plot->picture.image.clear();
        // The path has to go along with the image. HasPictureToRemove also accepts a path to an
        // existing image file, so a path left behind would make the next use remove again instead
        // of asking for a file.
        plot->picture.path.clear();
        plot->picture.show = false;
        picture_.Redraw();
        frame->UpdateDisplay(kAllLayers, 1, 0, 1);
        return;
    }
    QString filter;
    // Zero means that there is no image format to offer. The error is reported and not thrown, and
    // no dialog opens.
    if (QVGraphics::BuildImageFileFilter(true, filter, true) == 0) {
        CQVXFileNoImagesSupported error(2, 0, __LINE__);
        error.Report();
        return;
    }
    QString path;
    if (PicturePrompt()) {
        path = PicturePrompt()(this, filter);
    } else {
        CQVFileDialog dialog(true, QString(), QString(), 0, filter, frame);
        if (dialog.DoModal() == CQVFileDialog::kIDOK) path = dialog.GetPathName();
    }
    // Reached with an empty path when the dialog was cancelled or the prompt gave nothing; the
    // settings are still untouched then.
    if (path.isEmpty()) return;
    if (CDiffractWnd* main = CDiffractWnd::GetMainDiffractWnd()) {
        main->raise();
        main->activateWindow();
    }
    // A CQVException from loading is shown to the user here and goes no further, so it does not
    // reach the command's caller. Other exception types pass through.
    try {
        if (CZeltaDoc* doc = frame->GetDocument()) doc->LoadPicture(path);
    } catch (CQVException& e) {
        e.Report();
    }
}

bool CImagingPane::HasPictureToRemove() const
{
    const CPlotSettings* plot = GetPlotSettings();
    if (!plot) return false;
    // The image in memory is tested first, which spares the disk lookup below whenever one is
    // held. OnUpdateCommandUI calls this each time it sets the text of kChoosePicture.
    if (!plot->picture.image.empty()) return true;
    const QString path = QString::fromStdU16String(plot->picture.path);
    // A remembered path counts only while it names an existing file of an image type. If that file
    // has been deleted and no image is held, the answer is false and ChoosePicture asks for a new
    // one.
    return !path.isEmpty() && QFileInfo(path).isFile() && QVGraphics::IsImageFilePath(path);
}

// The "labl" button's counterpart of kShowLabels. It flips the same setting but refreshes through
// the frame, as it does not pass through OnViewCommand.
void CImagingPane::ToggleLabels()
{
    CPlotSettings* plot = GetPlotSettings();
    CDiffractWnd* frame = GetDiffractWnd();
    if (!plot || !frame) return;
    plot->showHKL = !plot->showHKL;
    frame->UpdateDisplay(kPatternLayer | kOverlayLayer, 1, 0, 1);
}

// ---- Command states ----

bool CImagingPane::OnUpdateCommandUI(CQVCmdUI& ui)
{
    // Returning true means that the item's state has been decided here. Ids not in the switch are
    // offered to UpdatePictureCommand and then to the tools; false leaves the item to the rest of
    // the route.
    const unsigned id = ui.m_nID;
    const CPlotSettings* plot = GetPlotSettings();
    if (!plot) return false;
    const bool crystal = HasCrystalData();
    auto text = [&ui](bool flag, unsigned ifSet, unsigned ifClear) { ui.SetText(Res(flag ? ifSet : ifClear)); };
    const int colour = int(plot->reflexionColor);
    const CCrystal* c = GetCrystal();
    switch (id) {
    case Cmd::kResetPlotCentre: ui.Enable(plot->plotOffset.fx != 0.0f || plot->plotOffset.fy != 0.0f); return true;
    case Cmd::kColourDefault:
        ui.Enable(crystal);
        ui.SetCheck(colour == 0);
        return true;
    case Cmd::kColourIntensity:
        ui.Enable(crystal);
        ui.SetCheck(colour == 2);
        return true;
    case Cmd::kColourPhase:
        ui.Enable(crystal);
        ui.SetCheck(colour == 1);
        return true;
    case Cmd::kColourWavelength:
        ui.Enable(crystal);
        ui.SetCheck(colour == 3);
        return true;
    case Cmd::kViewDirection:
    case Cmd::kTiltAngle: ui.Enable(crystal); return true;
    case Cmd::kLayerDecrease:
    case Cmd::kLayerIncrease: ui.Enable(!IsLaueOrTEM(*plot)); return true;
    case Cmd::kLayerZero:
    case Cmd::kLayerFirst:
    case Cmd::kLayerSecond:
    case Cmd::kLayerThird: {
        const int layer = id == Cmd::kLayerZero ? 0 : id == Cmd::kLayerFirst ? 1 : id == Cmd::kLayerSecond ? 2 : 3;
        ui.Enable(!IsLaueOrTEM(*plot));
        // Without a crystal no layer is ticked.
        ui.SetCheck(c && c->layer == layer);
        return true;
    }
    case Cmd::kViewOptions:
    // The zoom of the magnification menu acts on the pattern, the picture or
    // both, by the toolbar's target.
    case Cmd::kZoomIn:
    case Cmd::kZoomOut: ui.Enable(true); return true;
    case Cmd::kResetGrid:
    case Cmd::kResetProtractor:
    // Greyed while the tool is hidden, so a reset from the menu applies to a tool the user can
    // see.
    case Cmd::kResetRuler: ui.Enable(IsToolVisible(KindOfCommand(id))); return true;
    case Cmd::kShowCrosshairs:
        ui.Enable(true);
        text(IsToolVisible(ToolKind::Crosshairs), 2120, 2121);
        return true;
    case Cmd::kShowGrid:
        ui.Enable(true);
        text(IsToolVisible(ToolKind::Grid), 2122, 2123);
        return true;
    case Cmd::kShowProtractor:
        ui.Enable(true);
        text(IsToolVisible(ToolKind::Protractor), 2126, 2127);
        return true;
    case Cmd::kShowRuler:
        ui.Enable(true);
        text(IsToolVisible(ToolKind::Ruler), 2128, 2129);
        return true;
    case Cmd::kShowAllAbsences:
        ui.Enable(crystal);
        // The flag is negated and the two strings are swapped to match: with any absences shown
        // the text is 2112, otherwise 2113.
        text(!AnyAbsences(*plot), 2113, 2112);
        return true;
    case Cmd::kShowLabels:
        ui.Enable(crystal);
        text(plot->showHKL, 2110, 2111);
        return true;
    case Cmd::kShowLatticeAbsences:
        ui.Enable(crystal);
        text(plot->showLatticeAbsences, 2114, 2115);
        return true;
    case Cmd::kShowOtherAbsences:
        ui.Enable(crystal);
        text(plot->showOtherAbsences, 2116, 2117);
        return true;
    case Cmd::kShowSpacegroupAbsences:
        ui.Enable(crystal);
        text(plot->showSpacegroupAbsences, 2118, 2119);
        return true;
    case Cmd::kShowDSpacingLimit:
        ui.Enable(true);
        text(plot->showDMin, 2124, 2125);
        return true;
    case Cmd::kChoosePicture:
        ui.Enable(true);
        text(HasPictureToRemove(), 2108, 2109);
        return true;
    case Cmd::kCalculateOrientation:
    case Cmd::kCalculateOrientation + 1:
    case Cmd::kCalculateOrientation + 2:
    case Cmd::kPreviousBestFit: {
        // These commands need mode 3 or 4, a different set from that of IsLaueOrTEM, which leaves
        // out 4.
        const bool mode = int(plot->mode) == 3 || int(plot->mode) == 4;
        bool on = crystal && IsToolVisible(ToolKind::Grid) && mode;
        const CZoneAxisList& fits = gridFits_;
        // All but the calculation itself need stored fits. With three records and the cursor at 2,
        // next is off because 2 + 1 is not below 3, while previous is on. Adding to the cursor,
        // not subtracting from the size, keeps an empty list from wrapping round.
        if (id != Cmd::kCalculateOrientation) on = on && !fits.records.empty();
        // Next needs a fit after the one shown, previous one before it.
        if (id == Cmd::kCalculateOrientation + 2) on = on && fits.cursor + 1 < fits.records.size();
        if (id == Cmd::kPreviousBestFit) on = on && fits.cursor > 0;
        ui.Enable(on);
        return true;
    }
    default: break;
    }
    if (UpdatePictureCommand(ui)) return true;
    // The tools' menus: the tool whose menu is open, else the selected one,
    // decides. Left undecided, the application's end of the route would grey
    // the item, and its key with it.
    if (Cmd::InRanges(Cmd::kToolRanges, id)) return UpdateToolCommand(ui);
    return false;
}

// Returns false for ids that are not the picture's, so that OnUpdateCommandUI can go on to the
// tools. Without a background picture its items are all greyed.
bool CImagingPane::UpdatePictureCommand(CQVCmdUI& ui)
{
    const unsigned id = ui.m_nID;
    const CPlotSettings* plot = GetPlotSettings();
    CDiffractWnd* frame = GetDiffractWnd();
    if (!plot || !frame) return false;
    const bool picture = frame->HasBackgroundPicture();
    const CBackgroundPictureFlatRec& p = plot->picture;
    if (id == Cmd::kClearRotation) {
        ui.Enable(picture && p.angle != 0.0f);
        return true;
    }
    if (id == Cmd::kResetPictureCentre) {
        ui.Enable(picture && (p.offset.fx != 0.0f || p.offset.fy != 0.0f));
        return true;
    }
    // Two of the tests are ranges, so they depend on the numbering of the ids. A new command
    // numbered inside one of them would be claimed here and enabled by the picture alone.
    const bool ours = id == Cmd::kActualSize || id == Cmd::kAutoScale ||
                      (id >= Cmd::kFixedScale && id <= Cmd::kOpacityIncrease) ||
                      (id >= Cmd::kRotate90 && id <= Cmd::kPictureZoomOut);
    if (!ours) return false;
    ui.Enable(picture);
    if (id == Cmd::kAutoScale) ui.SetCheck(p.autoScale);
    if (id == Cmd::kFixedScale) ui.SetCheck(!p.autoScale);
    if (id == Cmd::kInverse) ui.SetCheck(p.invert);
    if (id >= Cmd::kOpacity0 && id <= Cmd::kOpacity100) {
        // Per cent rounded, halves away from zero.
        const long percent = std::lround(double(p.opacity) * 100.0);
        // Compared in whole per cent, so the small errors left by repeated 0.01 steps do not lose
        // the tick. An opacity of 0.2549 rounds to 25 and ticks the quarter preset, while 0.26
        // ticks none.
        ui.SetCheck(percent == std::lround(double(kOpacityPresets[id - Cmd::kOpacity0]) * 100.0));
    }
    return true;
}

// ---- Toolbar actions and messages ----

void CImagingPane::OnNewTool(std::uint32_t code)
{
    // Comes before the action, so that a drag begun with the previous tool does not carry on under
    // the new one.
    ResetMouseState();
    setFocus(Qt::OtherFocusReason);
    // Shift makes a rotation button turn by ten units instead of one. The other steps ignore it.
    const int n = (LiveModifiers() & Qt::ShiftModifier) ? 10 : 1;
    switch (code) {
    case QVFourCC("rxdn"): RotateByUnits(n, 0, 0, 0.0f); break;
    case QVFourCC("rxup"): RotateByUnits(-n, 0, 0, 0.0f); break;
    case QVFourCC("ryrt"): RotateByUnits(0, n, 0, 0.0f); break;
    case QVFourCC("rylf"): RotateByUnits(0, -n, 0, 0.0f); break;
    case QVFourCC("rzcw"): RotateByUnits(0, 0, n, 0.0f); break;
    case QVFourCC("rzac"): RotateByUnits(0, 0, -n, 0.0f); break;
    case QVFourCC("spt+"): StepSpotSize(0.025f); break;
    case QVFourCC("spt-"): StepSpotSize(-0.025f); break;
    case QVFourCC("satu"): StepSaturation(0.1f); break;
    case QVFourCC("dsat"): StepSaturation(-0.1f); break;
    case QVFourCC("cnv+"): StepConvergence(0.05f); break;
    case QVFourCC("cnv-"): StepConvergence(-0.05f); break;
    // Id 0 lets ResetCentre choose by the toolbar's target.
    case QVFourCC("cent"): ResetCentre(0); break;
    case QVFourCC("labl"): ToggleLabels(); break;
    case QVFourCC("view"):
        // Posted to the main window as a menu command, not run from here, so the dialog opens by
        // the same route as from the menu.
        if (CDiffractWnd* main = CDiffractWnd::GetMainDiffractWnd()) CQVMsgMenuCmd(main, Cmd::kViewDirection).Post();
        break;
    default: break; // tools and targets are read from the bar when needed
    }
}

void CImagingPane::OnDatasetRead(const CZeltaDoc* doc)
{
    // Another document's data leaves this pane alone, as does any data read while the pane is
    // suspended.
    if (suspended_ || !doc || doc != GetDocument()) return;
    ResetMouseState();
    CStatus::ClearSubtitle(true);
    // Passes false because the overlay is invalidated just below, together with the third layer.
    OnStatusSetSubtitle(false, QString());
    InvalidateLayers(kOverlayLayer | kThirdLayer);
    Redraw(kRedraw);
}

// The text is stored even while the pane is suspended; only the repaint request is held back. With
// redraw false the overlay layer is not invalidated here, so the caller must do that if the new
// text has to appear at once.
void CImagingPane::OnStatusSetSubtitle(bool redraw, const QString& text)
{
    subtitle_ = text;
    InvalidateComposite();
    if (redraw) InvalidateLayers(kOverlayLayer);
    if (!suspended_) update();
}
