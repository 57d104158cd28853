#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xiso/ImageSource.h"

// What a copy job is asked to do: the games, in the order they are copied.
//
// How a front end runs a copy (the window and the command line do the same):
//
//   CopyPlan plan;
//   plan.Games.push_back(PlanGame(CopyDirection::ToXbox, "Harbor", localGames, xboxGames, bytes));
//   MyObserver observer;                 // a CopyObserver (CopyObserver.h)
//   std::stop_source stop;               // stop.request_stop() ends the job early
//   std::shared_ptr<XboxFtp> ftp = ...;  // a client on the Xbox's endpoint
//   std::thread worker([=, &observer] {
//       CopyReport report = RunCopyJob(plan, *ftp, observer, stop.get_token());
//   });
//
// RunCopyJob (CopyJob.h) connects, copies game after game, disconnects and
// returns the job's report; the observer hears every step on the worker's
// thread as it happens. The front end keeps the client, the observer and the
// stop source alive until RunCopyJob has returned.

enum class CopyDirection {
    ToXbox,    // local folder or image -> a folder of the Xbox
    FromXbox,  // a folder of the Xbox -> a local folder
};

enum class GameKind {
    Folder,  // a folder tree, on either side
    Image,   // a local image (plain, CSO or CCI, one file or a set of parts), uploaded as its file tree
};

// How an image is sent when it is sent as an image (ImageSend.h).
enum class ImageSendFormat {
    Iso,   // plain parts cut from the game's file system
    Cci,   // compressed on the way into CCI parts
    AsIs,  // a CSO or CCI set as it is
};

// What the user chose for one copy of an image.
struct ImageSendChoice {
    bool AsImage = false;                     // false: the image's files as a folder
    ImageSendFormat Format = ImageSendFormat::Iso;
    bool Whole = false;                       // true: not trimmed after the last sector used
};

// One game of a plan.
struct PlannedGame {
    std::string Name;         // the game's name in its list ("Harbor", "Demo.iso")
    std::string Source;       // local path of the folder or image (a set's first part), or the remote path of the game folder
    std::string Destination;  // remote folder (for an image: without ".iso") or local folder
    CopyDirection Direction = CopyDirection::ToXbox;
    GameKind Kind = GameKind::Folder;
    uint64_t Size = 0;        // bytes, as listed when the plan was made (progress only)
    // An image's way to the Xbox: its files as a folder (the default), or
    // the image itself as the folder a console boots it from.
    ImageSendChoice Send;

    bool SentAsImage() const { return Direction == CopyDirection::ToXbox && Kind == GameKind::Image && Send.AsImage; }
};

struct CopyPlan {
    std::vector<PlannedGame> Games;

    uint64_t TotalBytes() const;
};

// True when the name's last four characters are ".iso", ".cso" or ".cci" in
// any case (a name shorter than four characters is compared whole): a local
// image by its name.
bool IsImageName(const std::string& name);
// The game's name of an image file: a set's name for a part ("Game" for
// "Game.2.cso"), the name without its suffix for an image ("Game" for
// "Game.iso"), else the whole name.
std::string ImageGameName(const std::string& fileName);

// folder, "/" and name ("/" and name below the root).
std::string JoinXboxPath(const std::string& folder, const std::string& name);

// The game's name at the destination: its destination folder's own name
// ("Harbor" for the image "Harbor.iso").
std::string DestinationName(const PlannedGame& game);

// Why a game cannot be planned.
enum class PlanRefusal {
    None,
    UnsafeName,        // the name cannot name one folder ("", ".", "..", a separator in it)
    ImageWithoutName,  // an image called only ".iso": its folder would have no name
    Missing,           // nothing at the local path (SystemText says why)
    NotAGame,          // a local entry that is neither a folder nor an image
    BrokenSet,         // a set of image parts that cannot be read as one (SetProblem, Part)
};

struct PlanOutcome {
    PlannedGame Game;  // the game as planned; Name and Source also when refused
    PlanRefusal Refusal = PlanRefusal::None;
    std::string SystemText;  // the system's text for Missing
    // BrokenSet: MissingPart (Part is the missing part's file name), or
    // PartsDoNotFit / BadHeader (Part names the file that does not fit).
    ImageSourceProblem SetProblem = ImageSourceProblem::None;
    std::string Part;

    bool Planned() const { return Refusal == PlanRefusal::None; }
};

// An upload of the local entry at localPath, a folder or an image file
// (links followed), to the folder of its name in xboxDirectory; an image's
// folder drops its suffix. A file is an image by its suffix or by its bytes
// (HoldsImage). A path with nothing there that names a set of parts in its
// folder ("Game" for Game.1.cso, Game.2.cso) is that set, as a part's path
// is; a set that cannot be read as one is refused as BrokenSet.
PlanOutcome PlanUpload(const std::string& localPath, const std::string& xboxDirectory, uint64_t size);
// A download of the Xbox's game name to the folder of that name in
// localDirectory.
PlanOutcome PlanDownload(const std::string& name, const std::string& xboxDirectory,
                         const std::string& localDirectory, uint64_t size);

// The game called name of a list, planned by its name alone: the local path
// is localDirectory, the local separator and name; the Xbox path is
// xboxDirectory, "/" and name. A name ending in ".iso" (any case) copied to
// the Xbox is an image, whose remote folder drops the ".iso".
PlannedGame PlanGame(CopyDirection direction, const std::string& name, const std::string& localDirectory,
                     const std::string& xboxDirectory, uint64_t size);
