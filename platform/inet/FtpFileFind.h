#pragma once

#include "platform/inet/FtpConnection.h"
#include "platform/inet/FtpListing.h"
#include "platform/inet/InternetException.h"

#include <cstdint>
#include <optional>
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

    // False when nothing matches or the folder cannot be listed; ListingFailed
    // tells the two apart.
    bool FindFile(const std::string& pattern = "*");
    // After FindFile: whether the folder could not be listed (a refused or
    // stalled LIST, a refused EPRT/PORT, a data connection from elsewhere, a
    // listing past the client's bounds, a lost connection), as opposed to a
    // folder with nothing that matches. LastError holds the client's failure.
    bool ListingFailed() const { return Error.has_value(); }
    const std::optional<InternetException>& LastError() const { return Error; }
    // After FindFile: the lines of the listing that held no entry that could
    // be read. With any of them the folder holds more than its entries show
    // (whatever the pattern), and FindFile may be false for a folder that is
    // not empty.
    const UnreadableLines& Unreadable() const { return Skipped; }
    // Makes the next entry current; false when that entry is the last one
    // (or there was none).
    bool FindNextFile();
    void Close();

    // About the current entry.
    bool IsDots() const;
    bool IsDirectory() const;
    std::string GetFileName() const;
    uint64_t GetLength() const;
    // The entry as the listing gave it (its date too); empty when there is none.
    FtpListEntry GetEntry() const;

private:
    const FtpListEntry* CurrentEntry() const;

    FtpConnection& Connection;
    std::vector<FtpListEntry> Entries;
    std::optional<InternetException> Error;
    UnreadableLines Skipped;
    size_t Next = 0;
    bool HasCurrent = false;
};
