// Every command id of the program, named once: the menu bar (MainMenu.inc),
// its keys, the toolbars, the info bar's and the dialogs' menus, the screen
// tools' and the stereogram's menus, and the help topics. Code, menu tables
// and tests use these names; a test checks that no other file names one of
// these numbers and that the menu table uses names only.
#pragma once
#include <cstddef>

namespace Cmd {

enum : unsigned {
    // File
    kNewWindow = 57600,
    kOpen = 57601,
    kOpenInSameWindow = 33269,
    kClose = 57602,
    kCloseWithoutSaving = 33268,
    kSave = 57603,
    kSaveAs = 57604,
    kExportPixel = 33271,
    kExportVector = 33272,
    kExportData = 33273,
    kExportZoneAxes = 33274,
    kPageSetup = 57605,
    kPrint = 57607,
    kPrintPreview = 57609,

    // Edit
    kCopy = 57634,
    kCopyPattern = 33370,
    kSelectAll = 57642,
    kEditCrystal = 33368,
    kDataListing = 33369,
    kPreferences = 33372,
    kRestoreFactorySettings = 33373,
    kRestoreSavedSettings = 33374,
    kFileAssociations = 33371,

    // View
    kViewDirection = 33573,
    kTiltAngle = 33594,
    kResetPlotCentre = 33568,
    kLayerDecrease = 33574,
    kLayerFirst = 33575,
    kLayerIncrease = 33576,
    kLayerSecond = 33577,
    kLayerThird = 33578,
    kLayerZero = 33579,
    kColourDefault = 33569,
    kColourIntensity = 33570,
    kColourPhase = 33571,
    kColourWavelength = 33572,
    kViewOptions = 33580,
    kResetGrid = 33581,
    kResetProtractor = 33582,
    kResetRuler = 33583,
    kShowCrosshairs = 33584,
    kShowAllAbsences = 33585,
    kShowGrid = 33586,
    kShowLabels = 33587,
    kShowLatticeAbsences = 33588,
    kShowDSpacingLimit = 33589,
    kShowOtherAbsences = 33590,
    kShowProtractor = 33591,
    kShowRuler = 33592,
    kShowSpacegroupAbsences = 33593,

    // View > Background Picture
    kActualSize = 33668,
    kAutoScale = 33669,
    kChoosePicture = 33670,
    kClearRotation = 33671,
    kFixedScale = 33672,
    kInverse = 33673,
    kOpacity0 = 33674,
    kOpacity25 = 33675,
    kOpacity50 = 33676,
    kOpacity75 = 33677,
    kOpacity100 = 33678,
    kOpacityDecrease = 33679,
    kOpacityIncrease = 33680,
    kResetPictureCentre = 33681,
    kRotate90 = 33682,
    kPictureZoomIn = 33683,
    kPictureZoomOut = 33684,

    // View directions, from the menus of the info bar and the view-direction
    // dialog: lattice directions [uvw], then plane normals N(hkl).
    kDirection001 = 33068,
    kDirection010 = 33069,
    kDirection011 = 33070,
    kDirection100 = 33071,
    kDirection101 = 33072,
    kDirection110 = 33073,
    kDirection111 = 33074,
    kNormal001 = 33075,
    kNormal010 = 33076,
    kNormal011 = 33077,
    kNormal100 = 33078,
    kNormal101 = 33079,
    kNormal110 = 33080,
    kNormal111 = 33081,

    // Diffract
    kBeamConvergence = 33468,
    kElectrons = 33469,
    kGamma10 = 33470,
    kGamma18 = 33471,
    kGamma20 = 33472,
    kGamma22 = 33473,
    kGamma30 = 33474,
    kGamma40 = 33475,
    kGamma80 = 33476,
    kGammaDecrease = 33477,
    kGammaIncrease = 33478,
    kSaturation = 33479,
    kLaueBack = 33480,
    kLaueCylinder = 33481,
    kLaueFront = 33482,
    kNeutrons = 33483,
    kPrecession = 33484,
    kReciprocalLattice = 33485,
    kWeighted = 33486,
    kScale = 33487,
    kSpotSize = 33488,
    kTEM = 33489,
    kThickness = 33490,
    kWavelength = 33491,
    kXRays = 33492,
    kMagnification100 = 34068,
    kMagnification200 = 34069,
    kMagnification300 = 34070,
    kMagnification400 = 34071,
    kMagnification500 = 34072,
    kZoomIn = 34073,
    kZoomOut = 34074,

    // Presets of the info bar's and the dialogs' menus, first to last.
    kSaturationPresetFirst = 34168,
    kSaturationPresetLast = 34181,
    kSpotSizePresetFirst = 34268,
    kSpotSizePresetLast = 34277,
    kThicknessPresetFirst = 34468,
    kTiltPresetFirst = 34568,
    kTiltPresetLast = 34586,
    kZeroTiltCounter = 34668,

    // The themes of the view-options dialog's menu
    kThemeBlackAndBlueOnGrey = 34969,
    kThemeBlackOnGrey = 34970,
    kThemeBlackOnWhite = 34971,
    kThemeBlueOnBlack = 34972,
    kThemeBlueOnGrey = 34973,
    kThemeBlueOnWhite = 34974,
    kThemeCrtGreen = 34975,
    kThemeGreenOnBlack = 34976,
    kThemeGreenOnGrey = 34977,
    kThemeGreenOnWhite = 34978,
    kThemeRedOnBlack = 34979,
    kThemeRedOnGrey = 34980,
    kThemeRedOnWhite = 34981,
    kThemeWhiteOnBlack = 34982,
    kThemeWhiteAndBlackOnBlack = 34983,

    // Window and toolbar
    kMinimise = 33768,
    kKeepOnScreen = 33769,
    kShowStereogram = 33770,
    kShowToolbar = 33771,
    kStandardToolset = 33773,
    kMaximise = 33774,
    kToolbarIconAndText = 32868,
    kToolbarIconOnly = 32869,
    kToolbarSmallSize = 32870,
    kToolbarTextOnly = 32871,
    kToolbarItemFirst = 32872,
    kToolbarChevronFirst = 32969,
    kToolbarChevronLast = 33065,

    // Help
    kUpdateNotify = 32768,
    kUpdateNow = 32769,
    kCredits = 32770,
    kReleaseNotes = 32774,
    kTips = 32776,
    kTutorial = 32777,
    kUserGuide = 32779,
    kProductTour = 32780,
    kSupport = 32782,
    kWebsite = 32783,
    kWebSupport = 32784,
    kWhatsNew = 32785,
    kHelpTools = 32787,
    kHelpProtractor = 32788,
    kHelpRuler = 32789,
    kHelpDataListing = 32790,
    kHelpEditCrystal = 32791,
    kHelpViewOptions = 32792,
    kAbout = 57664,
    kHelpIndex = 57671,

    // The stereogram's menu
    kStereoDeleteAll = 34368,
    kStereoHideLabels = 34369,
    kStereoHidePoles = 34370,
    kStereoHideTraces = 34371,
    kStereoStereonet = 34372,
    kStereoShowLabels = 34373,
    kStereoShowPoles = 34374,
    kStereoShowTraces = 34375,
    kStereoSouthLabels = 34376,
    kStereoSouthProjections = 34377,
    kStereoCopy = 34378,
    kStereoExportPixel = 34379,
    kStereoExportVector = 34380,
    kStereoPickerFirst = 34388,

    // The screen tools' menus (one id may mean the same act on several tools)
    kToolChangeColour = 34768,
    kToolCopyMeasurement = 34769, // the protractor's angle, the ruler's length
    kToolAddDivision = 34770,     // the grid's along x
    kToolRemoveDivision = 34771,  // the grid's along x
    kToolHide = 34772,
    kToolHorizontal = 34773,
    kToolDecreaseOpacity = 34774,
    kToolIncreaseOpacity = 34775,
    kToolPerpendicular = 34776, // the ruler's "Vertical"
    kToolReset = 34777,
    kCalculateOrientation = 34779,
    kBestFit = 34780,
    kNextBestFit = 34781,
    kPreviousBestFit = 34782,
    kGridAddDivisionY = 34783,
    kGridRemoveDivisionY = 34784,
    kGridOptimize = 34785,
    kGridShowInfo = 34786,
    kGridShowExtendedInfo = 34787,
    kProtractorPresetFirst = 34788,
    kProtractorPresetLast = 34795,
    kRulerRotateLeft = 34796,
    kRulerDivisionLength = 34797,
    kRulerTotalLength = 34798,
    kRulerCentimetres = 34799,
    kRulerInches = 34800,
    kRulerReciprocalAngstroms = 34801,
    kRulerMillimetres = 34802,
    kRulerPixels = 34803,
};

// The ids a handler of the command route takes, as ranges [first, last]
// beside the ids they hold: the route offers it nothing else, and a test
// checks that every id it takes lies in them.
struct IdRange {
    unsigned first, last;
};
template <std::size_t N>
constexpr bool InRanges(const IdRange (&ranges)[N], unsigned id)
{
    for (const IdRange& r : ranges)
        if (id >= r.first && id <= r.last) return true;
    return false;
}

// The screen tools' menus and Copy (the selected measuring tool's
// measurement), which the imaging pane hands to its tools; and the help
// pages of their menus, which a tool hands back to the frame's route (the
// application shows them).
inline constexpr IdRange kToolRanges[] = {
    {kToolChangeColour, kRulerPixels},
    {kCopy, kCopy},
    {kHelpTools, kHelpRuler},
};
// The imaging pane: View (with the grid fit, which is the tools'), View >
// Background Picture, the magnification's zoom steps, and the tools' menus
// and Copy.
inline constexpr IdRange kImagingPaneRanges[] = {
    {kResetPlotCentre, kTiltAngle},
    {kActualSize, kPictureZoomOut},
    {kZoomIn, kZoomOut},
    {kToolChangeColour, kRulerPixels},
    {kCopy, kCopy},
};

} // namespace Cmd
