// What a screen tool needs of the pane that shows it: the plot rectangle, a
// redraw of the tool layer, the document's records and the frame's list of
// orientation fits. The imaging pane implements it, so tools/ never sees the
// diffraction layer. Every answer may be null while the document closes.
#pragma once
#include "graphics-types/QVRect.h"

class CCrystal;
class CPlotSettings;
class QWidget;
struct CZoneAxisList;

class IToolHost {
public:
    virtual ~IToolHost() = default;

    // The pane's widget: parent of menus, popups and dialogs, and the window
    // whose client coordinates the tools' points are given in.
    virtual QWidget* ToolWindow() const = 0;
    // The plot rectangle in the pane's client coordinates (while printing,
    // the page's).
    virtual QVGraphics::CQVRect ToolPlotRect() const = 0;
    // Marks only the tool layer stale and, unless the pane's painting is
    // suspended, redraws the pane (at once with updateNow).
    virtual void RedrawToolLayer(bool updateNow) = 0;

    // The document's records, and whether its crystal is loaded and holds
    // data to show.
    virtual CPlotSettings* ToolPlotSettings() const = 0;
    virtual CCrystal* ToolCrystal() const = 0;
    virtual bool ToolHasCrystalData() const = 0;
    // The frame's list of zone axes left by the last orientation fit, with
    // its cursor; null without a frame.
    virtual CZoneAxisList* ToolFitList() const = 0;
    // The crystal was turned in place by a tool (the fit's in-plane turn):
    // the pattern must be drawn again.
    virtual void ToolCrystalTurned() {}

    // A command chosen in a tool's context menu goes back through the pane's
    // routing as a menu command would; false when the host leaves it to the
    // tool that showed the menu.
    virtual bool RouteToolCommand(unsigned /*id*/) { return false; }
    // The user guide's page of a help command.
    virtual void ShowToolHelp(unsigned /*id*/) {}
};
