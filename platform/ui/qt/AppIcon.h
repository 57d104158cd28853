#pragma once

#include <QIcon>
#include <QImage>

// The program's icon (icon resource 128), drawn at any size: a game disc on
// a teal tile with a lift arrow across it.
QImage DrawAppIcon(int size);
// The icon at the sizes a Linux desktop uses.
QIcon AppIcon();
inline constexpr int AppIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
