#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    // False when a folder of it could not be read (Failure says why): the
    // tree is short then.
    bool Complete = true;
    std::string Failure;

    uint64_t FileBytes() const;
};

// A local folder and all below it (links followed, as the copy does).
GameTree LocalGameTree(const std::string& folder);
// The file tree of an image, as the image upload walks it (names the walk
// skips are left out).
GameTree ImageGameTree(const std::string& imagePath);
// A folder of the Xbox and all below it; the caller holds the connection.
GameTree RemoteGameTree(XboxFtp& ftp, const std::string& folder);
