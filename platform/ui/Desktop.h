#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/DialogTemplate.h"

// What the window asks of the desktop beyond its own controls: a popup menu
// at the pointer, the file manager, a notification, the window's state.
// The GUI installs handlers; without one (and in tests, unless they install
// their own) nothing is shown and nothing is chosen.

// Shows items as a popup menu where the pointer is; the command id chosen,
// 0 when none was. Grayed items cannot be chosen.
int TrackPopupMenu(const std::vector<MenuItemTemplate>& items);
using PopupMenuHandler = std::function<int(const std::vector<MenuItemTemplate>& items)>;
PopupMenuHandler SetPopupMenuHandler(PopupMenuHandler handler);

// Opens the file manager on the folder that holds path, showing path; false
// when there is no way to.
bool ShowInFileManager(const std::string& path);
using FileManagerHandler = std::function<bool(const std::string& path)>;
FileManagerHandler SetFileManagerHandler(FileManagerHandler handler);

// A desktop notification of the program (summary and body); false when it
// could not be shown.
bool ShowDesktopNotification(const std::string& summary, const std::string& body);
using NotificationHandler = std::function<bool(const std::string& summary, const std::string& body)>;
NotificationHandler SetNotificationHandler(NotificationHandler handler);

// Whether the program's window is the one the user works in now (true
// without a handler: nobody is away).
bool IsWindowActive();
using ActiveWindowHandler = std::function<bool()>;
ActiveWindowHandler SetActiveWindowHandler(ActiveWindowHandler handler);
