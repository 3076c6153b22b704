// What the stereogram pane needs of the window that holds it: the crystal
// and the plot settings of its document. The diffraction frame implements it.
#pragma once

class CCrystal;
class CPlotSettings;

class IStereogramHost {
public:
    virtual ~IStereogramHost() = default;
    // Null while the document or the frame is closing.
    virtual CCrystal* GetStereoCrystal() const = 0;
    virtual CPlotSettings* GetStereoPlotSettings() const = 0;
    // The crystal is valid and has reflexions: poles, traces and edits apply.
    virtual bool StereoHasReflexions() const = 0;
    // The pattern is being printed: the screen drawing waits.
    virtual bool StereoIsPrinting() const { return false; }
};
