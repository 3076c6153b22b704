// The tools' context menus, registered with the menu resources by id.
#pragma once

void RegisterToolMenus();
