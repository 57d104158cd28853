#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    Image,   // a local ".iso" image, uploaded as its file tree
};

// One game of a plan.
struct PlannedGame {
    std::string Name;         // the game's name in its list ("Harbor", "Demo.iso")
    std::string Source;       // local path of the folder or image, or the remote path of the game folder
    std::string Destination;  // remote folder (for an image: without ".iso") or local folder
    CopyDirection Direction = CopyDirection::ToXbox;
    GameKind Kind = GameKind::Folder;
    uint64_t Size = 0;        // bytes, as listed when the plan was made (progress only)
};

struct CopyPlan {
    std::vector<PlannedGame> Games;

    uint64_t TotalBytes() const;
};

// The game called name of a list, planned as the window plans it: the local
// path is localDirectory, the local separator and name; the Xbox path is
// xboxDirectory, "/" and name. A name ending in ".iso" (any case) copied to
// the Xbox is an image, whose remote folder drops the ".iso".
PlannedGame PlanGame(CopyDirection direction, const std::string& name, const std::string& localDirectory,
                     const std::string& xboxDirectory, uint64_t size);
