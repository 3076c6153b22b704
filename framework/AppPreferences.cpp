#include "framework/AppPreferences.h"

#include <QWidget>

#include <mutex>

#include "framework/DocWnd.h"
#include "framework/Watchdog.h"

namespace {

std::mutex gAppSetLock;
std::shared_ptr<CPreferences> gAppSet;
std::mutex gSyncLock;
std::function<void()> gBackgroundSync;

// Parks the background threads, or releases them again: the application's
// own synchronisation when it gave one, else the watchdog's pause handshake.
void SyncBackgroundThreads()
{
    std::function<void()> sync;
    {
        std::lock_guard lock(gSyncLock);
        sync = gBackgroundSync;
    }
    if (sync) sync();
    else WatchdogPauseHandshake();
}

void Publish(std::shared_ptr<CPreferences> set)
{
    SetRecordDefaults(set);
    std::shared_ptr<CPreferences> old;
    {
        std::lock_guard lock(gAppSetLock);
        old = std::exchange(gAppSet, std::move(set));
    }
    // `old` goes here, outside the lock; readers still holding it keep it.
}

QPoint PointOf(const QVGraphics::CQVPoint& p) { return QPoint(p.x, p.y); }

} // namespace

CPreferences::CPreferences(bool factory)
{
    // One pass over the store for the whole start-up read.
    CPrefRegistryScope scope;
    if (PrefsVersion.Load() == CPrefValue::kLoaded) storedPrefs = true;
    ReadLocale();
    CPreferences::SetDefaults();
    CheckVersion(factory || !storedPrefs);
}

CPreferences::~CPreferences() = default;

std::shared_ptr<CPreferences> CPreferences::Get()
{
    std::lock_guard lock(gAppSetLock);
    return gAppSet;
}

void CPreferences::SetBackgroundSync(std::function<void()> sync)
{
    std::lock_guard lock(gSyncLock);
    gBackgroundSync = std::move(sync);
}

std::shared_ptr<CPreferences> CPreferences::Recreate(bool factory)
{
    CQVMutexLock setLock(&PreferenceSetLock());
    SyncBackgroundThreads();
    std::shared_ptr<CPreferences> fresh;
    {
        // The whole replacement reads the store once and writes it once,
        // while no other instance touches the preferences.
        CPrefRegistryScope scope;
        if (const std::shared_ptr<CPreferences> old = Get()) old->LastVisitedFolder.Save();
        fresh = std::make_shared<CPreferences>(factory);
        if (!factory) fresh->SaveGroup(kSaveAllMask, false);
    }
    Publish(fresh);
    SyncBackgroundThreads();
    return fresh;
}

void CPreferences::Release()
{
    CQVMutexLock setLock(&PreferenceSetLock());
    if (const std::shared_ptr<CPreferences> set = Get()) set->LastVisitedFolder.Save();
    Publish(nullptr);
}

void CPreferences::RestoreSaved() { Recreate(false); }

void CPreferences::SaveMainFramePrefs()
{
    auto* frame = dynamic_cast<IQVDiffractFramePrefs*>(GetMainWnd());
    if (!frame) return;
    frame->SaveWindowPlacement();
    SaveIfChanged(kPlacementGroup);
}

void CPreferences::StoreDocumentSettings()
{
    if (auto* frame = dynamic_cast<IQVDiffractFramePrefs*>(GetMainWnd())) {
        CWindowState windowState(false, this);
        frame->GetWindowState(windowState);
        // Without a usable document only the window's own values are kept.
        SetFromRecords(frame->GetDocumentPlotSettings(), &windowState);
    }
    SaveIfChanged(kGeneralGroup);
}

void CPreferences::SetDefaults()
{
    CQVPreferences::SetDefaults();
    PrefsVersion.Set(kCurrentPrefsVersion);
    MainFrameMaximized.Set(false);
    PrefsWinRect.Set(QRect());
    StereoImageColor.Set(Color(0xFF000000u));
    StereoPaneColor.Set(Color(0xFFFFFFFFu));
    ViewDirByUVW.Set(true);
    {
        const CWindowState windowState(true);
        const CPlotSettings plotSettings(true);
        SetFromRecords(&plotSettings, &windowState);
    }
    DontShowPictRotate.Set(false);
}

bool CPreferences::Upgrade(unsigned storedVersion, bool skip)
{
    const bool result = CQVPreferences::Upgrade(storedVersion, skip);
    if (skip) return result;
    CPrefRegistryScope scope;
    if (storedVersion < 2) {
        // The font size was an integer, and the toolbar switch had another name.
        CPrefScalar<int> oldFontSize(QStringLiteral("LabelFontSize"), 0, nullptr);
        if (oldFontSize.Load() == CPrefValue::kLoaded) LabelFontSize.Set(float(oldFontSize.Get()));
        CPrefScalar<bool> showToolbar(QStringLiteral("ShowToolbar"), 0, nullptr);
        if (showToolbar.Load() == CPrefValue::kLoaded) ToolbarVis = showToolbar;
    }
    if (storedVersion < 5) {
        // One switch for all absences became three.
        CPrefScalar<bool> showAbsences(QStringLiteral("ShowAbsences"), 0, nullptr);
        if (showAbsences.Load() == CPrefValue::kLoaded) {
            ShowLatticeAbsences = showAbsences;
            ShowSpacegroupAbsences = showAbsences;
            ShowOtherAbsences = showAbsences;
        }
    }
    return result;
}

void CPreferences::SetFromRecords(const CPlotSettings* ps, const CWindowState* ws)
{
    if (ws) {
        MainFrameRect.Set(
            QRect(ws->frame.left, ws->frame.top, ws->frame.right - ws->frame.left, ws->frame.bottom - ws->frame.top));
        CurActionTool.Set(ws->tool);
        ShowStereogram.Set(ws->stereoShown);
        StereoWinWidth.Set(ws->stereoWidth);
        ShowStereonet.Set(ws->showStereonet);
        ShowSouthProjections.Set(ws->showSouthProjections);
        LabelSouthProjections.Set(ws->labelSouthProjections);
        PlotReciprocalLatticeVectors.Set(ws->plotVectors);
        PlotReciprocalLatticeTraces.Set(ws->plotTraces);
        XStarColor.Set(ws->xAxisColor);
        YStarColor.Set(ws->yAxisColor);
        ZStarColor.Set(ws->zAxisColor);
    }
    if (!ps) return;

    DiffractionMode.Set(ps->mode);
    RadiationType.Set(ps->radiation);
    ShowHKL.Set(ps->showHKL);
    ShowLatticeAbsences.Set(ps->showLatticeAbsences);
    ShowSpacegroupAbsences.Set(ps->showSpacegroupAbsences);
    ShowOtherAbsences.Set(ps->showOtherAbsences);
    LabelForbidden.Set(ps->labelForbidden);
    ShowDMin.Set(ps->showDMin);
    ReflexionColor.Set(ps->reflexionColor);
    PeakProfile.Set(ps->peakProfile);
    LabelFontName.Set(QString::fromStdU16String(ps->labelFontName));
    LabelFontSize.Set(ps->labelFontSize);
    LabelFontStyle.Set(ps->labelFontStyle);
    OutlineLabels.Set(ps->outlineLabels);
    SpotColor.Set(ps->spotColor);
    SelectionColor.Set(ps->selectionColor);
    LabelColor.Set(ps->labelColor);
    LabelOutlineColor.Set(ps->labelOutlineColor);
    SpotWidth.Set(ps->spotWidth);
    ElectronConvergence.Set(ps->electronConvergence);
    XScale.Set(ps->scale);
    IntyScaleFac.Set(ps->saturation);
    RotatorAngle.Set(ps->tiltStep);
    LambdaElectron.Set(ps->lambdaElectron);
    LambdaXRay.Set(ps->lambdaXRay);
    LambdaLaueMin.Set(ps->lambdaLaueMin);
    LambdaLaueMax.Set(ps->lambdaLaueMax);
    LauePolarized.Set(ps->lauePolarized);
    DMin.Set(ps->dMin);
    RestrictNumRefs.Set(ps->restrictNumRefs);
    MaxNumRefs.Set(ps->maxNumRefs);
    CrystalThickness.Set(ps->crystalThickness);
    IntyLabelThreshold.Set(ps->intyLabelThreshold);
    ExportRefsSortType.Set(ps->exportSortType);
    Gamma.Set(ps->gamma);

    if (const CToolFlatRec* t = ps->FindTool(ToolKind::Crosshairs)) {
        CrosshairsColor.Set(Color(t->color));
        CrosshairsVisible.Set(t->visible);
    }
    if (const auto* t = static_cast<const CGridFlatRec*>(ps->FindTool(ToolKind::Grid))) {
        GridOffset.Set(PointOf(t->position));
        GridColor.Set(Color(t->color));
        GridBearing.Set(t->bearing);
        GridVisible.Set(t->visible);
        GridLocked.Set(t->locked);
        GridBeta.Set(t->beta);
        GridLengthX.Set(t->lengthX);
        GridLengthY.Set(t->lengthY);
        GridNumDivisionsX.Set(t->numDivisionsX);
        GridNumDivisionsY.Set(t->numDivisionsY);
    }
    if (const auto* t = static_cast<const CProtractorFlatRec*>(ps->FindTool(ToolKind::Protractor))) {
        ProtractorOffset.Set(PointOf(t->position));
        ProtractorColor.Set(Color(t->color));
        ProtractorBearing.Set(t->bearing);
        ProtractorVisible.Set(t->visible);
        ProtractorLocked.Set(t->locked);
        ProtractorLengthLeft.Set(t->lengthLeft);
        ProtractorLengthRight.Set(t->lengthRight);
        ProtractorAngle.Set(t->angle);
    }
    if (const auto* t = static_cast<const CRulerFlatRec*>(ps->FindTool(ToolKind::Ruler))) {
        RulerOffset.Set(PointOf(t->position));
        RulerColor.Set(Color(t->color));
        RulerBearing.Set(t->bearing);
        RulerVisible.Set(t->visible);
        RulerLocked.Set(t->locked);
        RulerLength.Set(t->length);
        RulerNumDivisions.Set(t->numDivisions);
        RulerUnits.Set(t->units);
        RulerDisplay.Set(t->display);
    }

    const CBackgroundPictureFlatRec& p = ps->picture;
    BGPictShow.Set(p.show);
    BGPictInvert.Set(p.invert);
    BGPictAutoScale.Set(p.autoScale);
    BGPictOffset.Set(PointOf(p.offset));
    BGPictScale.Set(p.scale);
    BGPictOpacity.Set(p.opacity);
    BGPictAngle.Set(p.angle);
    WinBackColor.Set(p.backColor);
}

// ---- The records' source ------------------------------------------------------------

template <class T>
const CPrefScalar<T>* CPreferences::FindScalar(std::u16string_view name) const
{
    return dynamic_cast<const CPrefScalar<T>*>(Find(QStringView(name.data(), qsizetype(name.size()))));
}

bool CPreferences::GetBool(std::u16string_view name, bool& out) const
{
    const auto* v = FindScalar<bool>(name);
    if (v) out = v->Get();
    return v != nullptr;
}

bool CPreferences::GetInt(std::u16string_view name, std::int32_t& out) const
{
    if (const auto* v = FindScalar<int>(name)) return out = v->Get(), true;
    const auto asCode = [&](auto* v) {
        if (v) out = std::int32_t(v->Get());
        return v != nullptr;
    };
    return asCode(FindScalar<QVTypes::DiffractionMode>(name)) || asCode(FindScalar<QVTypes::RadiationType>(name)) ||
           asCode(FindScalar<QVTypes::ReflexionColorType>(name)) ||
           asCode(FindScalar<QVTypes::PeakProfileType>(name)) || asCode(FindScalar<QVTypes::ReflexionSortType>(name)) ||
           asCode(FindScalar<QVTypes::RulerUnits>(name)) || asCode(FindScalar<QVTypes::RulerDisplay>(name));
}

bool CPreferences::GetUInt(std::u16string_view name, std::uint32_t& out) const
{
    const auto* v = FindScalar<unsigned>(name);
    if (v) out = v->Get();
    return v != nullptr;
}

bool CPreferences::GetFloat(std::u16string_view name, float& out) const
{
    const auto* v = FindScalar<float>(name);
    if (v) out = v->Get();
    return v != nullptr;
}

bool CPreferences::GetColor(std::u16string_view name, std::uint32_t& argb) const
{
    const auto* v = FindScalar<Color>(name);
    if (v) argb = v->Get().argb;
    return v != nullptr;
}

bool CPreferences::GetPoint(std::u16string_view name, std::int32_t& x, std::int32_t& y) const
{
    const auto* v = FindScalar<QPoint>(name);
    if (!v) return false;
    const QPoint p = v->Get();
    x = p.x();
    y = p.y();
    return true;
}

bool CPreferences::GetRect(std::u16string_view name, std::int32_t& left, std::int32_t& top, std::int32_t& right,
                           std::int32_t& bottom) const
{
    const auto* v = FindScalar<QRect>(name);
    if (!v) return false;
    const QRect r = v->Get();
    left = r.x();
    top = r.y();
    right = r.x() + r.width();
    bottom = r.y() + r.height();
    return true;
}

bool CPreferences::GetText(std::u16string_view name, std::u16string& out) const
{
    const auto* v = FindScalar<QString>(name);
    if (v) out = v->Get().toStdU16String();
    return v != nullptr;
}
