// The screen tools' errors.
#pragma once
#include "framework-core/Exception.h"

// The grid's cell reduction did not settle ("Grid Optimisation Failed",
// information). The window family sits above the tools, so it derives from
// the product's family.
QV_DECLARE_EXCEPTION(CQVXCantOptimizeGrid, CQVXProduct, 22760);
