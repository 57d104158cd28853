#pragma once

#include "platform/inet/FtpConnection.h"
#include "platform/inet/FtpListing.h"

#include <cstdint>
#include <string>
#include <vector>

// Walks the entries of the connection's current remote folder. The folder
// is listed afresh by each FindFile; the pattern is matched here, by the
// client ("*" and "*.*" match every name), never by the server.
//
//     if (finder.FindFile("*")) {
//         bool more;
//         do {
//             more = finder.FindNextFile();   // makes the next entry current
//             ... finder.GetFileName() ...
//         } while (more);                     // zero: the current one is the last
//     }
class FtpFileFind {
public:
    explicit FtpFileFind(FtpConnection& connection) : Connection(connection) {}

    // False when nothing matches or the folder cannot be listed.
    bool FindFile(const std::string& pattern = "*");
    // Makes the next entry current; false when that entry is the last one
    // (or there was none).
    bool FindNextFile();
    void Close();

    // About the current entry.
    bool IsDots() const;
    bool IsDirectory() const;
    std::string GetFileName() const;
    uint64_t GetLength() const;

private:
    const FtpListEntry* CurrentEntry() const;

    FtpConnection& Connection;
    std::vector<FtpListEntry> Entries;
    size_t Next = 0;
    bool HasCurrent = false;
};
