// What the stereogram pane needs of the window that holds it: the crystal
// and the plot settings of its document. The diffraction frame implements it.
#pragma once
#include <QString>

#include <functional>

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
    // The poles were changed: they belong to the document, which must ask
    // to be saved before it closes.
    virtual void StereoPolesChanged() {}
    // The document's title without its extension, which the exports' names
    // start with; empty for a document without one.
    virtual QString StereoDocumentTitle() const { return {}; }
};

// A host made of the frame's own accessors, so that a frame can hand them
// over without deriving from the interface. Unset functions answer null or
// false.
class CStereogramHostFunctions : public IStereogramHost {
public:
    std::function<CCrystal*()> crystal;
    std::function<CPlotSettings*()> plotSettings;
    std::function<bool()> hasReflexions;
    std::function<bool()> isPrinting;
    std::function<void()> polesChanged;
    std::function<QString()> documentTitle;

    CCrystal* GetStereoCrystal() const override { return crystal ? crystal() : nullptr; }
    CPlotSettings* GetStereoPlotSettings() const override { return plotSettings ? plotSettings() : nullptr; }
    bool StereoHasReflexions() const override { return hasReflexions && hasReflexions(); }
    bool StereoIsPrinting() const override { return isPrinting && isPrinting(); }
    void StereoPolesChanged() override
    {
        if (polesChanged) polesChanged();
    }
    QString StereoDocumentTitle() const override { return documentTitle ? documentTitle() : QString(); }
};
