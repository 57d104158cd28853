#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "localdisk/LocalGameWalk.h"

class XboxFtp;

// What one game holds, as a list of its folders and files below the game's
// own folder ("media", "media/intro.wmv"), in the order a walk meets them.
// The copy engine checks an upload against the Xbox's disk with it before
// anything is sent, and compares what arrived with it after the game.
struct GameTreeEntry {
    std::string Path;      // below the game's folder, "/"-joined
    bool IsFolder = false;
    uint64_t Size = 0;     // files: bytes (as listed)
};

struct GameTree {
    std::vector<GameTreeEntry> Entries;
    // False when a folder of it could not be read, or its listing held a
    // line that could not be read (Failure says why): the tree is short then.
    bool Complete = true;
    std::string Failure;
    // A local game's entries that a copy does not send (links out of the
    // game, pipes, devices, what cannot be read...), in the order the walk
    // met them; an unreadable folder among them also makes the tree short.
    std::vector<LocalLeftOut> LeftOut;

    uint64_t FileBytes() const;
};

// A local folder and all below it, as the walk of LocalGameWalk.h yields it
// to the tree upload.
GameTree LocalGameTree(const std::string& folder);
// The file tree of an image, as the image upload walks it (names the walk
// skips are left out).
GameTree ImageGameTree(const std::string& imagePath);
// A folder of the Xbox and all below it; the caller holds the connection.
GameTree RemoteGameTree(XboxFtp& ftp, const std::string& folder);
