// The protractor's and the ruler's context menus (139 and 140), registered
// with the menu resources by id.
#pragma once

void RegisterMeasuringToolMenus();
