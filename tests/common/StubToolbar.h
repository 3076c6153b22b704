// A toolbar for tests that stands in for a frame's own: the items described,
// flat buttons of their images, and on creation the items listed (none: the
// test lays them out itself). `refuse` makes creation fail.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "toolkit/AlphaButton.h"
#include "toolkit/QVToolbar.h"

class CStubToolbar : public CQVToolbar {
public:
    CStubToolbar(const std::vector<ItemDesc>& descs, std::vector<InitRec> items) : items_(std::move(items))
    {
        SetItemInfo(descs.data(), descs.size());
    }
    bool CreateBar(QWidget* parentFrame, unsigned) override
    {
        if (refuse) return false;
        setParent(parentFrame);
        if (!items_.empty()) SetItems(items_.data(), items_.size(), false);
        return true;
    }
    int GetBarNumber() const override { return 5410; }
    void OnDocumentModified() override { ++documentUpdates; }
    CAlphaButton* CreateItemButton(std::uint32_t code, QWidget* window) override
    {
        const ItemDesc* d = FindDesc(code);
        if (!window && d)
            window = new CAlphaButton(d->radio ? CAlphaButton::Radio : CAlphaButton::Push, d->imageId, -1, 0,
                                      CAlphaButton::Flat, CAlphaButton::NoText);
        return CQVToolbar::CreateItemButton(code, window);
    }
    CAlphaButton* Button(std::uint32_t code) { return qobject_cast<CAlphaButton*>(ItemWindow(code)); }

    bool refuse = false;
    int documentUpdates = 0;

private:
    std::vector<InitRec> items_;
};
