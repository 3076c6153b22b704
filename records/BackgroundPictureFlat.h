// The saved state of the background picture: what the plot settings keep of
// it, what the session file stores and what the preferences are built from.
// The live picture (diffraction/) takes this as its nested FlatRec type and is
// built from and saved to it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "graphics-types/Color.h"
#include "graphics-types/QVRect.h"

class CRecordDefaults;

struct CBackgroundPictureFlatRec {
    static constexpr std::uint32_t kDefaultBackColor = 0xFFDDDDDDu;

    // The state the picture's preference values are built from:
    // "BGPictShow", "BGPictInvert", "BGPictAutoScale", "BGPictOffset" (into
    // every view of the point), "BGPictScale", "BGPictOpacity", "BGPictAngle"
    // and "WinBackColor"; the path is empty. Values the source lacks keep the
    // factory state; with no source the result is the factory state.
    static CBackgroundPictureFlatRec FromPrefs(const CRecordDefaults* source);

    bool show = true;
    bool invert = false;
    bool autoScale = true;       // fit the picture into the pane
    QVGraphics::CQVPoint offset; // shift of the picture in image pixels
    float scale = 1.0f;
    float opacity = 1.0f;                            // 0..1
    float angle = 0.0f;                              // degrees
    QVGraphics::CColor backColor{kDefaultBackColor}; // the plot's background colour
    std::u16string path;                             // image file; empty when none
    // The picture itself as an encoded image (PNG), kept when the record must
    // carry a picture whose file is gone; empty when it carries none.
    std::vector<std::uint8_t> image;
};
