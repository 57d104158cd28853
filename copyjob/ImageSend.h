#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "copyjob/CopyPlan.h"
#include "copyjob/GameTree.h"
#include "ftp/ImageFolderFile.h"
#include "xbe/XbeIdentity.h"

// An image sent whole, for a console that boots games from image files on
// its hard disk: the game's folder gets the image in parts (NAME.1.iso,
// NAME.2.iso, ...), the user's own launcher as default.xbe with the game's
// identity in its certificate, and the game's title image as default.tbn.
// The launcher attaches every image file of its folder, sorted by name, as
// one disc; so the parts must be few, below the disk's file limit, and alone.

// The limits a launcher and the disk set.
inline constexpr uint64_t IsoPartLimit = 0xFFBF6000;     // bytes of an .iso part, a whole number of sectors
inline constexpr uint64_t CciPartLimit = 4290735312u;    // bytes of a .cci part
inline constexpr std::size_t ImagePartsLimit = 8;        // parts a launcher attaches
inline constexpr uint64_t ImageSectorBytes = 2048;
// The most bytes of a launcher read: real ones are a few hundred KiB.
inline constexpr uint64_t LauncherBytesLimit = uint64_t{16} << 20;

inline constexpr const char* LauncherName = "default.xbe";
inline constexpr const char* ThumbnailName = "default.tbn";

// One part of the plan: where it lies in the game's file system.
struct ImagePart {
    std::string Name;     // "Harbor.1.iso"
    uint64_t Offset = 0;  // from the file system's start
    uint64_t Length = 0;
};

// name.1.iso, name.2.iso, ... covering bytes in parts of partBytes (rounded
// down to whole sectors, at least one sector) each but the last; one part
// for an image of at most partBytes (and for 0 bytes, none).
std::vector<ImagePart> PlanImageParts(const std::string& name, uint64_t bytes, uint64_t partBytes = IsoPartLimit);

// Whether a file name is an image a launcher would attach: ".iso", ".cso"
// or ".cci" in any case.
bool IsAttachedImageName(const std::string& name);

// Why an image cannot be sent as one.
enum class ImageSendRefusal {
    None,
    NoLauncher,          // no launcher file is set
    LauncherUnreadable,  // the launcher file cannot be read (Detail: the system's text), or is too large
    LauncherNotXbe,      // the launcher file is no usable XBE (Detail: the reader's fault)
    ImageUnreadable,     // the image cannot be opened as an Xbox image
    NoGameXbe,           // the image's root holds no default.xbe
    GameXbeNotXbe,       // the game's default.xbe is no usable XBE (Detail: the reader's fault)
    TooManyParts,        // more than ImagePartsLimit parts (Figure: how many)
    PartTooLarge,        // a part above the limit of its kind (Detail: its name; Figure: its bytes)
    NameDoesNotFit,      // a part's name does not fit the Xbox's disk (Detail: the name)
    OtherImagesThere,    // the destination folder holds image files of its own (Detail: the first)
};

struct ImageSendPlan {
    ImageSendRefusal Refusal = ImageSendRefusal::None;
    std::string Detail;
    uint64_t Figure = 0;

    std::string ImagePath;
    uint64_t FileSystemOffset = 0;   // where the game's file system starts in the image file
    uint64_t FileSystemBytes = 0;    // its bytes in the file
    uint64_t SentImageBytes = 0;     // bytes of it that are sent (the used extent when trimmed)
    bool Trimmed = false;            // SentImageBytes stops at the last sector used
    std::string PartExtension = ".iso";  // of the parts: ".iso", ".cci", or a set's own ".cso"/".cci"
    XbeIdentity Game;                // the game's default.xbe, read inside the image
    // What arrives in the game's folder, in the order it is sent: the parts,
    // default.tbn when the game has a picture, default.xbe last.
    std::vector<ImageFolderFile> Files;

    bool Refused() const { return Refusal != ImageSendRefusal::None; }
    // The parts among Files.
    std::size_t PartCount() const;
};

// Plans sending the image at imagePath as the folder name of the Xbox:
// reads the launcher (launcherPath) and the game's default.xbe and picture
// inside the image, measures what is used and cuts the parts.
// partBytes: the size of a part (IsoPartLimit; tests use smaller ones).
ImageSendPlan PlanImageSend(const std::string& imagePath, const std::string& name, const ImageSendChoice& choice,
                            const std::string& launcherPath, uint64_t partBytes = IsoPartLimit);
// The parts named for a game folder called name (a fitted name taken
// later); a part's name that no longer fits refuses the plan.
void NameImageParts(ImageSendPlan& plan, const std::string& name);

// The folder as it will arrive, for the check before the upload and the one
// after it.
GameTree ImageSendTree(const ImageSendPlan& plan);

// Whether the files a destination folder holds (their names) let the plan
// go there: an image file other than the plan's own parts would become part
// of the disc. Sets the refusal when not.
bool CheckDestinationFiles(ImageSendPlan& plan, const std::vector<std::string>& namesThere);

// One line for the report (the game's problem): why it was not sent as an image.
std::string ImageSendRefusalText(const ImageSendPlan& plan);

// The check after the upload: every file of the plan at its exact size in
// the folder there. A part that is missing or of another size is named, with
// what it would do to the console.
std::vector<std::string> CompareImageFolder(const std::string& game, const ImageSendPlan& plan,
                                            const GameTree& there);
