#pragma once

#include <string>

#include "platform/ui/Dialog.h"

// Where the main window stood when it last closed, kept beside config.txt in
// window.txt: one line "x y width height" in pixels.
inline constexpr const char* WindowPlacementFileName = "window.txt";

// False (placement unchanged) when the file is missing or holds anything but
// four integers with a width and height above 0.
bool ReadWindowPlacement(const std::string& path, WindowPlacement& placement);
bool WriteWindowPlacement(const std::string& path, const WindowPlacement& placement);
