/*
 * A horizontal header that asks the list which columns may be resized and fixes the others.
 */
#include "toolkit/SubEditHeader.h"

#include "toolkit/SubEditList.h"

CSubEditHeader::CSubEditHeader(CSubEditList* list) : QHeaderView(Qt::Horizontal, list), list_(list)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMinimumSectionSize(0);
}

bool CSubEditHeader::CanResize(int column) const { return column > 0 && list_ && list_->IsColumnVisible(column); }

// Modes are stored per section, so call this again after columns are added or change visibility.
void CSubEditHeader::UpdateResizeModes()
{
    for (int c = 0; c < count(); ++c)
        setSectionResizeMode(c, CanResize(c) ? QHeaderView::Interactive : QHeaderView::Fixed);
}
