#pragma once

#include <string>

#include "xiso/ImageSource.h"

// What the command line says of an image whose files cannot be read as one
// image: "part Game.2.cso is missing", "part Game.2.iso does not fit the
// parts before it", ...; "" for None.
std::string ImageSetProblemText(ImageSourceProblem problem, const std::string& part, int error = 0);

// What it says of a sector that could not be read:
// "bad sector 120 in Game.3.cso (LZ4 data that do not decode to one block)".
std::string SectorFaultText(const SectorFault& fault, const ImageSource& source);
