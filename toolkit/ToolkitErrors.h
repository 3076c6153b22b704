// The errors the toolkit's buttons and toolbar raise.
#pragma once
#include "framework-core/Exception.h"

QV_DECLARE_EXCEPTION(CQVXResource, CQVException, 20487);
QV_DECLARE_EXCEPTION(CQVXCantLoadResource, CQVXResource, 20585);
QV_DECLARE_EXCEPTION(CQVXNoToolbar, CQVXMain, 20798);
// A saved toolbar layout that does not hold together (reported as information).
QV_DECLARE_EXCEPTION(CQVXToolbarState, CQVXMain, 20810);
// More toolbar items than the bar's command ids can address.
QV_DECLARE_EXCEPTION(CQVXToolbarTooManyItems, CQVXMain, 20811);
