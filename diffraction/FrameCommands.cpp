/*
 * Runs the diffraction frame's menu and keyboard commands and works out how their items look.
 * Handle lets Update decide whether an id is known and enabled, then a switch calls the function
 * that does the work, and Refresh closes the command. An id that Update refuses does not reach the
 * switch, so a new command needs an entry in both. The shared state is the plot settings fetched
 * from the frame: commands write mode, radiation and gamma there and then have the display
 * updated. A CQVException raised in the switch is reported by Handle, while direct callers of the
 * functions receive it themselves.
 */
#include "diffraction/FrameCommands.h"

#include <QAction>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>

#include <cmath>
#include <memory>

#include "diffraction/DiffractWnd.h"
#include "diffraction/DiffractionErrors.h"
#include "diffraction/FrameDialogCommands.h"
#include "diffraction/EditCrystalDlg.h"
#include "diffraction/GraphicsPane.h"
#include "diffraction/ImagingPane.h"
#include "diffraction/InfoButtons.h"
#include "diffraction/PreferencesDlg.h"
#include "diffraction/MainMenu.h"
#include "diffraction/ZeltaDoc.h"
#include "diffraction/ZeltaMainFrame.h"
#include "files/ReflexionListing.h"
#include "files/ZoneAxisListing.h"
#include "framework-core/FileExceptions.h"
#include "framework-core/StdioFile.h"
#include "framework-core/StringTable.h"
#include "framework-core/Utils.h"
#include "framework-core/WholeFile.h"
#include "framework/AppPreferences.h"
#include "framework/Message.h"
#include "graphics/ImageFiles.h"
#include "platform/PrintJob.h"
#include "platform/ResString.h"
#include "toolkit/ExportFile.h"
#include "toolkit/QVFileDialog.h"
#include "toolkit/QVToolbar.h"
#include "resources/menus/CommandIds.h"

namespace FrameCommands {
namespace {

using Mode = QVTypes::DiffractionMode;
using Radiation = QVTypes::RadiationType;

// Edit menu: the crystal editor and the preferences.

constexpr float kGammaPresets[] = {1.0f, 1.8f, 2.0f, 2.2f, 3.0f, 4.0f, 8.0f};

// The three Laue modes follow the same coupling rule: none of them goes with electrons.
bool IsLaue(Mode m) { return m == Mode::LaueFrontPlate || m == Mode::LaueBackPlate || m == Mode::LaueCylinder; }

// Marks the document modified, stales the pattern and overlay and redraws.
void ModifiedRedraw(CDiffractWnd* frame)
{
    frame->UpdateDisplay(CImagingPane::kPatternLayer | CImagingPane::kOverlayLayer, 1, 0, 1);
}

// What follows every handled command: the pane takes the focus, the frame
// lays itself out and is repainted.
void Refresh(CDiffractWnd* frame)
{
    // The graphics pane hands the focus on to its imaging pane once that exists, so keys reach the
    // picture again after a command.
    if (CGraphicsPane* pane = frame->GetGraphicsPane()) pane->setFocus();
    frame->LayoutSplitter();
    // repaint() paints at once instead of queuing an update, so the new layout shows before the
    // command returns.
    frame->repaint();
}

} // namespace

QString DocumentTitle(const CDiffractWnd* frame)
{
    const CZeltaDoc* doc = frame ? frame->GetDocument() : nullptr;
    QString title = doc ? doc->GetTitle() : QString();
    const int dot = title.lastIndexOf(QLatin1Char('.'));
    // The last dot counts, and one at index 0 is kept: "a.b.zp" becomes "a.b", ".zp" stays whole,
    // and a title without a dot gives -1 and is left alone.
    if (dot > 0) title.truncate(dot);
    return title;
}

// Returns the one static prompt by reference, so assigning to the result installs it for every
// frame. It starts empty, and Handle then falls back to the framework's file dialog.
std::function<QString(CDiffractWnd*, unsigned, const QString&)>& ExportPathPrompt()
{
    static std::function<QString(CDiffractWnd*, unsigned, const QString&)> prompt;
    return prompt;
}

// Keeps mode and radiation compatible: TEM goes with electrons alone, precession and the Laue
// modes with anything but electrons. The user's choice wins and the other value gives way, for
// example TEM with electrons followed by kXRays ends as reciprocal lattice with X-rays. Both are
// worked out in local copies first, so they can still be compared with the stored settings below.
void SetModeOrRadiation(CDiffractWnd* frame, unsigned id)
{
    CPlotSettings* plot = frame ? frame->GetPlotSettings() : nullptr;
    if (!plot) return;
    Mode m = plot->mode;
    Radiation r = plot->radiation;
    switch (id) {
    case Cmd::kElectrons:
        r = Radiation::Electrons;
        // The two lattice modes accept electrons and stay as they are; only precession and Laue
        // have to give way to TEM.
        if (m == Mode::Precession || IsLaue(m)) m = Mode::TEM;
        break;
    case Cmd::kLaueBack:
    case Cmd::kLaueCylinder:
    case Cmd::kLaueFront:
    case Cmd::kPrecession:
        m = id == Cmd::kLaueBack       ? Mode::LaueBackPlate
            : id == Cmd::kLaueCylinder ? Mode::LaueCylinder
            : id == Cmd::kLaueFront    ? Mode::LaueFrontPlate
                                       : Mode::Precession;
        // Only electrons are replaced, so a pattern set to neutrons keeps them when it enters a
        // Laue or precession mode.
        if (r == Radiation::Electrons) r = Radiation::XRays;
        break;
    case Cmd::kNeutrons:
    case Cmd::kXRays:
        r = id == Cmd::kNeutrons ? Radiation::Neutrons : Radiation::XRays;
        if (m == Mode::TEM) m = Mode::ReciprocalLattice;
        break;
    case Cmd::kReciprocalLattice: m = Mode::ReciprocalLattice; break;
    case Cmd::kWeighted: m = Mode::WeightedReciprocalLattice; break;
    case Cmd::kTEM:
        m = Mode::TEM;
        r = Radiation::Electrons;
        if (CCrystal* c = frame->GetCrystal()) c->layer = 0;
        break;
    default: return;
    }
    // Compared before the store, because the next line overwrites the old mode.
    const bool modeChanged = m != plot->mode;
    plot->mode = m;
    // A radiation change redraws all layers and returns, which also covers a mode changed in the
    // same step. A mode change alone takes the lighter redraw at the end, and choosing what is
    // already set redraws nothing. The new values are stored before UpdateDiffraction, which is
    // given only the frame.
    if (r != plot->radiation) {
        plot->radiation = r;
        // The wavelength changed: the reflexions are computed again.
        if (frame->HasCrystalData()) UpdateDiffraction(frame);
        frame->UpdateDisplay(CImagingPane::kAllLayers, 1, 0, 1);
        return;
    }
    if (modeChanged) ModifiedRedraw(frame);
}

void SetGammaPreset(CDiffractWnd* frame, unsigned id)
{
    CPlotSettings* plot = frame ? frame->GetPlotSettings() : nullptr;
    // The check keeps the index inside kGammaPresets. The ids from kGamma10 to kGamma80 must run
    // without gaps in the table's order, since their distance from kGamma10 is the index: kGamma10
    // itself gives 0 and so 1.0.
    if (!plot || id < Cmd::kGamma10 || id > Cmd::kGamma80) return;
    plot->gamma = kGammaPresets[id - Cmd::kGamma10];
    ModifiedRedraw(frame);
}

void StepGamma(CDiffractWnd* frame, int step)
{
    CPlotSettings* plot = frame ? frame->GetPlotSettings() : nullptr;
    if (!plot) return;
    // Moves by whole units and stops at 1.0: 2.2 with step -1 gives 1.2, while 1.8 would fall to
    // 0.8 and becomes 1.0.
    plot->gamma = std::max(plot->gamma + float(step), 1.0f);
    ModifiedRedraw(frame);
}

void SelectAll(CDiffractWnd* frame)
{
    if (!frame || !frame->HasCrystalData()) return;
    CCrystal* crystal = frame->GetCrystal();
    // Taken by reference, so the flag lands in the crystal's own records and not in copies.
    for (CCrystal::ReflexionRec& r : crystal->reflexions) r.selected = true;
    ModifiedRedraw(frame);
    if (CImagingPane* pane = frame->GetImagingPane())
        pane->SetSubtitle(QString::fromStdU16String(CUtils::Format(LoadResString(2758), crystal->ReflexionCount())));
}

void RestoreSettings(CDiffractWnd* frame, bool factory)
{
    if (!frame) return;
    // The new set has to be in place before ResetViewFromPreferences runs, or the view would be
    // built from the old values.
    const std::shared_ptr<CPreferences> prefs = CPreferences::Recreate(factory);
    // The folder the file dialogs open in survives a reset.
    if (factory && prefs) prefs->LastVisitedFolder.Load();
    frame->ResetViewFromPreferences();
    frame->UpdateDisplay(CImagingPane::kAllLayers, 1, 0, 1);
}

void SetMagnificationPreset(unsigned id)
{
    float value = 0.0f;
    // The tests run in order: the menu text is looked up only for a preset id, and a text that
    // yields no number broadcasts nothing.
    if (id >= Cmd::kMagnification100 && id <= Cmd::kMagnification500 &&
        CInfoMagButton::PresetValue(MainMenu::Text(id), value))
        CInfoValueButton::BroadcastValue(QVMsgChangeScale.id, value);
}

void CloseWithoutSaving(CDiffractWnd* frame)
{
    if (!frame || !frame->GetDocument()) return;
    // Cleared before the close is queued, so the document already counts as unchanged when the
    // close runs.
    frame->GetDocument()->SetModifiedFlag(false);
    // The close runs from the event loop after the command has returned, so the frame is not
    // closed while Handle is still using it. Qt drops the call if the frame is destroyed before
    // that.
    QMetaObject::invokeMethod(frame, &QWidget::close, Qt::QueuedConnection);
}

void CopyPattern(CDiffractWnd* frame)
{
    CImagingPane* pane = frame ? frame->GetImagingPane() : nullptr;
    // A missing pane and a picture that cannot be rendered both end as a null image, so the one
    // test below covers both.
    const QImage image = pane ? pane->RenderPixelImage() : QImage();
    if (image.isNull()) throw CQVXCopyGrfxNoBitmap(2, 0, __LINE__);
    if (!QVGraphics::CopyImageToClipboard(image, frame)) throw CQVXCopyGrfxNoBitmap(2, 0, __LINE__);
}

bool ExportGraphics(CDiffractWnd* frame, int kind, const QString& path)
{
    CImagingPane* pane = frame ? frame->GetImagingPane() : nullptr;
    // An empty path is what a cancelled file prompt gives, so cancelling ends here quietly,
    // without an exception.
    if (!pane || path.isEmpty() || (kind != 1 && kind != 2)) return false;
    // Either kind is encoded completely in memory before WriteExportFile is given the path, so a
    // failed rendering or an unsupported extension cannot damage an earlier file.
    QByteArray bytes;
    if (kind == 1) {
        const QImage image = pane->RenderPixelImage();
        if (image.isNull()) throw CQVXCopyGrfxNoBitmap(2, 0, __LINE__);
        bytes = QVGraphics::EncodeImageForFile(image, path);
        if (bytes.isEmpty()) QVThrow<CQVXFileUnsupportedType>(2, 0, __LINE__, path.toStdU16String());
    } else {
        bytes = pane->RenderVectorImage();
        if (bytes.isEmpty()) throw CQVXCopyGrfxNoBitmap(2, 0, __LINE__);
    }
    WriteExportFile(path, bytes);
    return true;
}

bool ExportListing(CDiffractWnd* frame, unsigned id, const QString& path)
{
    if (!frame || !frame->HasCrystalData() || path.isEmpty()) return false;
    CWindowState window(false);
    frame->GetWindowState(window);
    // Generic, so that both listing classes share one error path. It asks of them only that
    // WriteWholeFile accepts them and that they have an Export taking these arguments.
    auto run = [&](auto& file) {
        // Set as the first act of the callback. While it is still false in the handler below, the
        // listing had not begun, so the error belongs to making the file.
        bool opened = false;
        try {
            // A failed write is reported by the listing itself.
            return WriteWholeFile(file, path.toStdU16String(), 0, [&] {
                opened = true;
                return file.Export(frame->GetCrystal(), frame->GetPlotSettings(), &window, 0);
            });
        } catch (const CFileException& error) {
            // One that could not be made is the export's failure; a write
            // failing later is said as the file error it is.
            if (opened) throw;
            ThrowExportFailed(error, path, __LINE__);
        }
    };
    if (id == Cmd::kExportData) {
        CZPListingFile file;
        return run(file);
    }
    if (id == Cmd::kExportZoneAxes) {
        CZPZoneAxisFile file;
        return run(file);
    }
    return false;
}

bool PrintPattern(CDiffractWnd* frame, const QString& pdfPath)
{
    CGraphicsPane* pane = frame ? frame->GetGraphicsPane() : nullptr;
    if (!pane || frame->IsEmptyWindow()) return false;
    // Without a path the job goes to the system's default printer.
    if (pdfPath.isEmpty()) {
        QPrinter printer(QPrinter::HighResolution);
        return pane->PrintTo(printer);
    }
    // A file: no queue is looked up (which waits on a silent server).
    const std::unique_ptr<QPrinter> printer = CPrintJob::DetachedPrinter();
    // The name must be set before PrintTo, which switches the printer to PDF output when it finds
    // one.
    printer->setOutputFileName(pdfPath);
    return pane->PrintTo(*printer);
}

// Besides drawing the menu state, this answer gates Handle: an id refused here is not run, and one
// reported as disabled is swallowed without effect.
bool Update(const CDiffractWnd* frame, unsigned id, CommandState& state)
{
    const CPlotSettings* plot = frame ? frame->GetPlotSettings() : nullptr;
    if (!plot) return false;
    const bool data = frame->HasCrystalData();
    const Mode m = plot->mode;
    const Radiation r = plot->radiation;
    // The mode with value 0 disables the radiation items and the wavelength item below.
    const int mi = int(m);
    // Resets whatever the caller passed in, so nothing is left over from an earlier id. The cases
    // that merely return true rely on these defaults: enabled, unchecked, no text.
    state = CommandState();
    if (UpdateDialogCommand(frame, id, state)) return true;
    switch (id) {
    case Cmd::kCloseWithoutSaving:
        state.enabled = frame->GetDocument() && frame->GetDocument()->IsModified();
        return true;
    case Cmd::kExportPixel:
    case Cmd::kExportVector:
    case Cmd::kExportData:
    case Cmd::kExportZoneAxes:
    case Cmd::kCopyPattern:
    case Cmd::kSelectAll: state.enabled = data; return true;
    case Cmd::kElectrons:
        // Disabled in the modes that cannot keep electrons, so the user leaves precession or Laue
        // through a mode item first. The change to TEM that SetModeOrRadiation makes for them
        // serves direct calls.
        state.enabled = mi != 0 && m != Mode::Precession && !IsLaue(m);
        state.checked = r == Radiation::Electrons;
        state.checkable = true;
        return true;
    case Cmd::kNeutrons:
    case Cmd::kXRays:
        state.enabled = mi != 0 && m != Mode::TEM;
        state.checked = r == (id == Cmd::kNeutrons ? Radiation::Neutrons : Radiation::XRays);
        state.checkable = true;
        return true;
    case Cmd::kGammaDecrease:
    case Cmd::kGammaIncrease: return true;
    case Cmd::kLaueBack:
    case Cmd::kLaueCylinder:
    case Cmd::kLaueFront:
    case Cmd::kPrecession:
    case Cmd::kReciprocalLattice:
    case Cmd::kWeighted:
    case Cmd::kTEM: {
        // The chain ends in TEM without a test; the case labels above let no id but kTEM get that
        // far.
        const Mode of = id == Cmd::kLaueBack            ? Mode::LaueBackPlate
                        : id == Cmd::kLaueCylinder      ? Mode::LaueCylinder
                        : id == Cmd::kLaueFront         ? Mode::LaueFrontPlate
                        : id == Cmd::kPrecession        ? Mode::Precession
                        : id == Cmd::kReciprocalLattice ? Mode::ReciprocalLattice
                        : id == Cmd::kWeighted          ? Mode::WeightedReciprocalLattice
                                                        : Mode::TEM;
        state.checked = m == of;
        state.checkable = true;
        return true;
    }
    case Cmd::kWavelength: state.enabled = mi != 0 && m != Mode::ReciprocalLattice; return true;
    case Cmd::kEditCrystal: state.enabled = data; return true;
    case Cmd::kPreferences:
    case Cmd::kRestoreFactorySettings:
    case Cmd::kRestoreSavedSettings: return true;
    case Cmd::kPageSetup: return true;
    case Cmd::kPrint:
    case Cmd::kPrintPreview: state.enabled = !frame->IsEmptyWindow(); return true;
    case Cmd::kSave: state.enabled = frame->GetDocument() && frame->GetDocument()->IsModified(); return true;
    case Cmd::kSaveAs: state.enabled = !frame->IsEmptyWindow(); return true;
    case Cmd::kMinimise: return true;
    // The current state picks the text here and in the next two cases, so it has to be asked for
    // again after each toggle.
    case Cmd::kShowStereogram: state.text = Res(frame->IsStereogramShown() ? 2134 : 2135); return true;
    case Cmd::kShowToolbar: state.text = Res(frame->IsToolbarVisible() ? 2136 : 2137); return true;
    case Cmd::kMaximise: state.text = Res(frame->isMaximized() ? 2138 : 2139); return true;
    default: break;
    }
    if (id >= Cmd::kMagnification100 && id <= Cmd::kMagnification500) return true;
    if (id >= Cmd::kGamma10 && id <= Cmd::kGamma80) {
        state.checkable = true;
        // Compared as rounded tenths, because a gamma reached by stepping may differ from the
        // preset in its last bits. 1.2 stepped up gives about 2.2, which rounds to 22 and checks
        // the 2.2 item; 1.2 itself gives 12 and checks none.
        const long tenths = std::lround(double(plot->gamma) * 10.0);
        state.checked = tenths == std::lround(double(kGammaPresets[id - Cmd::kGamma10]) * 10.0);
        return true;
    }
    return false;
}

bool Handle(CDiffractWnd* frame, unsigned id)
{
    if (!frame || !frame->GetPlotSettings()) return false;
    // New Window in an empty window does nothing; with data the application
    // starts a new one.
    if (id == Cmd::kNewWindow) return !frame->HasCrystalData();
    CommandState state;
    if (!Update(frame, id, state)) return false;
    // A disabled command still counts as handled, so a shortcut pressed at the wrong moment does
    // nothing and is not routed further.
    if (!state.enabled) return true;
    // While a command runs, a resize of the pane drops its cached layers.
    const bool rebuild = g_bRebuildOnSize;
    g_bRebuildOnSize = true;
    // Puts the flag back on every way out, including the early returns and exceptions not caught
    // below. It restores the value found, not false, so a command run inside another leaves the
    // outer one's setting intact.
    struct Restore {
        bool value;
        ~Restore() { g_bRebuildOnSize = value; }
    } restore{rebuild};
    auto ask = [frame](unsigned kind) {
        // The framework's export dialog; vector pictures are written as SVG.
        CQVFileDialog::ExportRequest request;
        request.documentTitle = DocumentTitle(frame);
        int type = 49;
        // The parameter carries two kinds of value: 1 or 2 for a picture, or the command id itself
        // for a listing.
        if (kind == 2) {
            type = 45;
        } else if (kind == Cmd::kExportData || kind == Cmd::kExportZoneAxes) {
            type = 57;
            request.filter = Res(1325);
            request.nameSuffix = Res(kind == Cmd::kExportData ? 2400 : 2403);
        }
        // An installed prompt replaces the dialog entirely but gets the same proposed name.
        if (ExportPathPrompt())
            return ExportPathPrompt()(frame, kind, CQVFileDialog::ProposedExportName(request, type));
        QString path;
        // A cancelled dialog becomes an empty path, which both export functions answer with false
        // before touching a file.
        return CQVFileDialog::DoExportDialog(frame, request, type, path) ? path : QString();
    };
    try {
        switch (id) {
        case Cmd::kElectrons:
        case Cmd::kLaueBack:
        case Cmd::kLaueCylinder:
        case Cmd::kLaueFront:
        case Cmd::kNeutrons:
        case Cmd::kPrecession:
        case Cmd::kReciprocalLattice:
        case Cmd::kWeighted:
        case Cmd::kTEM:
        case Cmd::kXRays: SetModeOrRadiation(frame, id); break;
        case Cmd::kGammaDecrease: StepGamma(frame, -1); break;
        case Cmd::kGammaIncrease: StepGamma(frame, +1); break;
        case Cmd::kSelectAll: SelectAll(frame); break;
        case Cmd::kEditCrystal: {
            CEditCrystal dialog(frame);
            dialog.exec();
            break;
        }
        case Cmd::kPreferences: {
            CPreferencesDlg dialog(frame);
            dialog.exec();
            break;
        }
        case Cmd::kRestoreFactorySettings: RestoreSettings(frame, true); break;
        case Cmd::kRestoreSavedSettings: RestoreSettings(frame, false); break;
        case Cmd::kWavelength: ShowWavelengthDialog(frame); break;
        // Returns past Refresh, since a frame about to close needs no focus, layout or repaint.
        case Cmd::kCloseWithoutSaving: CloseWithoutSaving(frame); return true;
        case Cmd::kCopyPattern: CopyPattern(frame); break;
        case Cmd::kExportPixel: ExportGraphics(frame, 1, ask(1)); break;
        case Cmd::kExportVector: ExportGraphics(frame, 2, ask(2)); break;
        case Cmd::kExportData:
            // The sort order first; the listing only after OK.
            if (AskExportListingOrder(frame)) ExportListing(frame, id, ask(id));
            break;
        case Cmd::kExportZoneAxes: ExportListing(frame, id, ask(id)); break;
        case Cmd::kPrint:
        case Cmd::kPrintPreview:
        case Cmd::kPageSetup:
            // The graphics pane's print path runs them, after this command.
            if (CGraphicsPane* pane = frame->GetGraphicsPane()) {
                pane->setFocus();
                // Posted, not called: CGraphicsPane::OnQVMessage receives it later, after the flag
                // guard and the exception handler of this function are gone.
                CQVMsgMenuCmd(pane, id).Post();
            }
            break;
        // Update enables kSave only when there is a modified document, so the pointer is not null
        // here.
        case Cmd::kSave: frame->GetDocument()->OnFileSave(); break;
        case Cmd::kSaveAs: frame->GetDocument()->OnFileSaveAs(); break;
        case Cmd::kMinimise:
            if (frame->isMinimized()) frame->showNormal();
            else frame->showMinimized();
            break;
        case Cmd::kMaximise:
            if (frame->isMaximized()) frame->showNormal();
            else frame->showMaximized();
            break;
        case Cmd::kShowStereogram: frame->ToggleStereogram(); break;
        case Cmd::kShowToolbar:
            if (CQVToolbar* bar = frame->GetToolbar()) bar->ToggleVisible();
            break;
        default:
            // The gamma and magnification presets are tested as ranges, since their functions work
            // from the id itself.
            if (id >= Cmd::kGamma10 && id <= Cmd::kGamma80) {
                SetGammaPreset(frame, id);
                break;
            }
            if (id >= Cmd::kMagnification100 && id <= Cmd::kMagnification500) {
                SetMagnificationPreset(id);
                break;
            }
            // Update has already accepted the id, so what arrives here is expected to be a dialog
            // command. False leaves without Refresh and lets routing go on.
            if (HandleDialogCommand(frame, id)) break;
            return false;
        }
    } catch (CQVException& e) {
        // The failure is shown here and the command still counts as handled: Refresh runs and true
        // is returned. Other exception types pass through to the caller.
        e.Report();
    }
    Refresh(frame);
    return true;
}

QKeySequence Shortcut(unsigned id) { return MainMenu::Key(id); }

void InstallShortcuts(CDiffractWnd* frame)
{
    // The mark is a dynamic property on the frame. A second set of actions would give each key two
    // owners, which Qt treats as ambiguous and triggers neither.
    if (!frame || frame->property("zpFrameCommandKeys").toBool()) return;
    frame->setProperty("zpFrameCommandKeys", true);
    for (const auto& [id, key] : MainMenu::Accelerators()) {
        auto* action = new QAction(frame);
        action->setObjectName(QStringLiteral("accelerator %1").arg(id));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        // The id is copied into the lambda because the loop variable is gone when the key is
        // pressed. With the frame as context object, the connection ends with the frame.
        QObject::connect(action, &QAction::triggered, frame, [frame, id = id] { frame->ExecuteCommand(id); });
        frame->addAction(action);
    }
}

} // namespace FrameCommands
