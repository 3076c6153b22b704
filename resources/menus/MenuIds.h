// Every menu resource id of the program beyond the menu bar, named once: the
// screen tools' context menus, the info bar's buttons' menus and the value
// dialogs' preset menus. Code and tests use these names.
#pragma once

namespace MenuId {

enum : int {
    kGrid = 137,
    kInfoViewDirection = 138,
    kProtractor = 139,
    kRuler = 140,
    kMagnification = 142,
    kSaturation = 143,
    kSpotSize = 144,
    kThicknessPresets = 147,
    kTiltPresets = 148, // the tilt dialog's and the info bar's tilt button's
    kTiltCounter = 149,
    kViewDirectionIndices = 150,
    kViewOptionsThemes = 151,
};

} // namespace MenuId
