// The diffraction frame's toolbar: the selection ('simu', 'pict', 'both') and
// the mouse tools ('rota', 'arrw', 'move', 'dist', 'angl') as two radio
// groups, push buttons that step a plot value or turn the crystal, and image
// buttons that run a View command.
//
// What a click sends:
// - a tool or selection becomes active in its group; the toolkit's bar
//   announces it with "NewTool" (wParam the code, lParam the bar);
// - a push button and 'cent' post "NewTool" with lParam the item's code and
//   wParam the bar, to the main frame and all its children; the imaging pane
//   carries out the action;
// - every other item runs its menu command.
#pragma once
#include <cstdint>
#include <vector>

#include "toolkit/QVToolbar.h"

// The state byte of the toolbar's last pushed auto-repeat button (1 while it
// is held down), shared with the frame and the imaging pane.
extern std::uint8_t g_toolbarPushState;

class CZeltaToolbar : public CQVToolbar {
    Q_OBJECT
public:
    static constexpr int kBarNumber = 5410;
    // Radio groups, named by the string ids of their labels.
    static constexpr std::uint32_t kToolsGroup = 2818;     // "Tools": the mouse tool
    static constexpr std::uint32_t kSelectionGroup = 2816; // "Selection": what moving, turning and zooming act on
    static constexpr std::size_t kItemCount = 30;

    // The bar's view of its frame: whether it shows a crystal (loaded without
    // error, with at least one site) and whether it shows a background
    // picture. Without them (a bar outside a diffraction frame) both are false.
    struct FrameState {
        bool crystal = false;
        bool picture = false;
    };

    explicit CZeltaToolbar(QWidget* parent = nullptr);
    ~CZeltaToolbar() override;

    // The 30 item descriptions, in control-id order (2350 to 2379).
    static const std::vector<ItemDesc>& ItemTable();
    // The standard item list of 38 entries ("Standard Toolset").
    static const std::vector<InitRec>& DefaultItems();

    // Gives the bar its items: the standard list, with the visibility the
    // store keeps in "ToolbarState".
    void Initialise();
    // "Standard Toolset": the standard list replaces the current one and is saved.
    void RestoreStandardToolset();

    // The active mouse tool and selection; 'null' when none.
    std::uint32_t CurrentTool() const { return GetActiveItem(kToolsGroup); }
    std::uint32_t CurrentTarget() const { return GetActiveItem(kSelectionGroup); }

    // Enables the items by what the frame shows, and makes 'simu' or 'pict'
    // the selection when only one of the two is there.
    void UpdateItemStates();
    // The bar's commands (display options, item and chevron entries, Cmd::kStandardToolset);
    // false for any other id.
    bool OnCommand(unsigned id);
    bool OnUpdateCommand(CQVCmdUI& ui) const;

    // ---- CQVToolbar ----
    bool CreateBar(QWidget* parentFrame, unsigned style) override;
    int GetBarNumber() const override { return kBarNumber; }
    void BuildItemMenus() override;
    CAlphaButton* CreateItemButton(std::uint32_t code, QWidget* window) override;
    QString GetItemString(std::uint32_t code) const override;
    void ClickItem(std::uint32_t code) override;
    void OnDocumentModified() override { UpdateItemStates(); }
    void OnItemsChanged() override;

    // An item's tooltip is the string its description names.
    bool GetToolTipString(unsigned controlId, QString& text) override;

    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

protected:
    // What the frame shows; replaceable for a bar without a diffraction frame.
    virtual FrameState GetFrameState() const;

private:
    bool inStateUpdate_ = false;
};
