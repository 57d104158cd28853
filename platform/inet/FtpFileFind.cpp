/*
 * Takes one snapshot of the remote folder, keeps the entries that match the pattern and steps
 * through them without further traffic. FindFile comes first, and no entry is current until
 * FindNextFile has been called; until then the accessors give empty values. They all read through
 * CurrentEntry.
 */
#include "platform/inet/FtpFileFind.h"

#include "platform/inet/FtpPattern.h"
#include "platform/inet/InternetException.h"

bool FtpFileFind::FindFile(const std::string& pattern)
{
    Close();
    std::vector<FtpListEntry> listed;
    try {
        listed = Connection.ListCurrentDirectory(&Skipped);
    } catch (const InternetException& error) {
        Error = error;
        return false;
    }
    for (FtpListEntry& entry : listed)
        if (MatchFindPattern(pattern, entry.Name))
            Entries.push_back(std::move(entry));
    return !Entries.empty();
}

bool FtpFileFind::FindNextFile()
{
    if (Next >= Entries.size())
        return false;
    // Next is one past the current entry. With two matches the first call sets it to 1 and returns
    // true; the second sets it to 2 and returns false, though that entry is now current.
    ++Next;
    HasCurrent = true;
    return Next < Entries.size();
}

void FtpFileFind::Close()
{
    Entries.clear();
    Error.reset();
    Skipped = UnreadableLines();
    Next = 0;
    HasCurrent = false;
}

const FtpListEntry* FtpFileFind::CurrentEntry() const
{
    return HasCurrent ? &Entries[Next - 1] : nullptr;
}

bool FtpFileFind::IsDots() const
{
    const FtpListEntry* entry = CurrentEntry();
    return entry != nullptr && (entry->Name == "." || entry->Name == "..");
}

bool FtpFileFind::IsDirectory() const
{
    const FtpListEntry* entry = CurrentEntry();
    return entry != nullptr && entry->IsDirectory;
}

std::string FtpFileFind::GetFileName() const
{
    const FtpListEntry* entry = CurrentEntry();
    return entry != nullptr ? entry->Name : std::string();
}

FtpListEntry FtpFileFind::GetEntry() const
{
    const FtpListEntry* entry = CurrentEntry();
    return entry != nullptr ? *entry : FtpListEntry{};
}

uint64_t FtpFileFind::GetLength() const
{
    const FtpListEntry* entry = CurrentEntry();
    return entry != nullptr ? entry->Size : 0;
}
