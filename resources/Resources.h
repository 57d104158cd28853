#pragma once

#include <string>

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/MessageBox.h"
#include "resources/ResourceIds.h"

// The program's resources: dialog templates, the menu and the string table.
// Unknown ids throw std::out_of_range.
const DialogTemplate& DialogResource(int id);
const MenuTemplate& MenuResource(int id);
// Empty for an unknown id.
std::string StringResource(int id);

// The address shown in the About box.
inline constexpr const char* HomePageAddress = "https://quaylift.example.org/";
