#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the files of one image are named. An image is one file ("Game.iso",
// "Game.cso", "Game.cci") or a set of numbered parts in one folder
// ("Game.1.iso", "Game.2.iso", ...; the same with ".cso" and ".cci"), read
// as one image in the order of their numbers. Names only: what the files
// hold is the image source's to tell (ImageSource.h).

// ".iso", ".cso" or ".cci" at the end of the name, in any case (a name of
// four characters or fewer is compared whole).
bool HasImageSuffix(std::string_view name);

// A part's name taken apart: "Game.2.cso" is Base "Game", Number 2,
// Extension "cso" (as written).
struct ImagePartName {
    std::string Base;
    unsigned Number = 0;
    std::string Extension;

    // Base.Number.Extension
    std::string Text() const;
};

// The name of a part of a set: a base that is not empty, a number of one to
// four digits without leading zeros from 1 on, and an image suffix.
std::optional<ImagePartName> ParseImagePartName(std::string_view name);

// Whether two names are parts of the same set: the same base byte for byte,
// the same extension in any case.
bool SameImageSet(const ImagePartName& a, const ImagePartName& b);

// The parts of the set that part belongs to, among the names of its folder:
// the names of parts 1 to the highest number found, in order. Missing is the
// first number below that with no file of its name (its name as part's
// extension writes it), or empty when none is missing; Parts then holds
// only the names before it.
struct ImageSetNames {
    std::vector<std::string> Parts;
    std::string Missing;
};
ImageSetNames FindImageSetNames(const std::vector<std::string>& folderNames, const ImagePartName& part);
