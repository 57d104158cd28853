#pragma once

// The desktop's side of platform/ui/Desktop.h: popup menus as QMenus, the
// file manager and notifications over the session bus (the desktop's
// standard interfaces), the active window from Qt. Part of the Qt platform.
void InstallQtDesktop();
void RemoveQtDesktop();
