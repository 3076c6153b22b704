// The protractor's and the ruler's context menus, registered
// with the menu resources by id.
#pragma once

void RegisterMeasuringToolMenus();
