// Who a game on the Xbox is, on the connection the caller holds. The game
// folder's listing gives default.xbe's size and date (and default.tbn's),
// which key the cache; then one RETR of default.xbe, given up as soon as its
// headers are in (every server lets a download be cut short), the title
// image by REST and RETR where the server takes REST, and default.tbn where
// there is no title image.
#include "copyjob/GameIdentity.h"

#include "copyjob/CopyPlan.h"
#include "copyjob/GameIdentityParts.h"
#include "copyjob/ImageSend.h"
#include "ftp/EntryName.h"
#include "ftp/XboxFtp.h"
#include "platform/inet/FtpConnection.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetFile.h"
#include "platform/inet/StopWaits.h"

#include <algorithm>
#include <cctype>

namespace {

const FtpListEntry* FindFile(const std::vector<FtpListEntry>& entries, std::string_view name)
{
    const FtpListEntry* found = nullptr;
    for (const FtpListEntry& entry : entries) {
        if (entry.IsDirectory || !SameFileName(entry.Name, name))
            continue;
        if (entry.Name == name)
            return &entry;
        if (found == nullptr)
            found = &entry;
    }
    return found;
}

// Reads until bytes is full or the file ends; what came.
size_t ReadInto(InternetFile& file, std::vector<uint8_t>& bytes, size_t from = 0)
{
    size_t have = from;
    while (have < bytes.size()) {
        const size_t got = file.Read(bytes.data() + have, bytes.size() - have);
        if (got == 0)
            break;
        have += got;
    }
    return have;
}

// The headers' prefix of default.xbe: one RETR, read as far as the headers
// say they reach, then given up.
std::vector<uint8_t> ReadHeaders(FtpConnection& connection, const std::string& name)
{
    const auto file = connection.OpenFile(name, FtpAccess::Read);
    std::vector<uint8_t> prefix;
    for (;;) {
        const size_t wanted = XbeHeadersBytesNeeded(prefix);
        if (prefix.size() >= wanted)
            break;
        const size_t had = prefix.size();
        prefix.resize(wanted);
        const size_t have = ReadInto(*file, prefix, had);
        prefix.resize(have);
        if (have < wanted)
            break;  // the file ended
    }
    file->Close();
    return prefix;
}

// The bytes of range, by REST; none where the server does not restart.
std::optional<std::vector<uint8_t>> ReadByRestart(FtpConnection& connection, const std::string& name,
                                                  const XbeFileRange& range)
{
    const auto file = connection.OpenFileAt(name, FtpAccess::Read, range.Offset);
    if (!file)
        return std::nullopt;
    std::vector<uint8_t> bytes(range.Size);
    bytes.resize(ReadInto(*file, bytes));
    file->Close();
    return bytes;
}

std::vector<uint8_t> ReadWhole(FtpConnection& connection, const std::string& name, uint64_t listedSize)
{
    const auto file = connection.OpenFile(name, FtpAccess::Read);
    std::vector<uint8_t> bytes(static_cast<size_t>(listedSize));
    bytes.resize(ReadInto(*file, bytes));
    file->Close();
    return bytes;
}

// The picture of a game whose headers are read: the title image, else
// default.tbn. server: the server's address, for the cache's note of a
// refused REST.
void ReadPicture(FtpConnection& connection, GameIdentity& identity, const std::vector<uint8_t>& prefix,
                 const FtpListEntry& xbe, const FtpListEntry* tbn, const std::string& server,
                 GameIdentityCache* cache)
{
    if (const auto range = TitleImageToRead(identity.Xbe, xbe.Size)) {
        if (range->End() <= prefix.size())
            identity.Picture = PictureFromTitleImage(std::span(prefix).subspan(range->Offset, range->Size));
        else if (cache == nullptr || !cache->RefusedRestart(server)) {
            if (const auto section = ReadByRestart(connection, xbe.Name, *range))
                identity.Picture = PictureFromTitleImage(*section);
            else if (cache != nullptr)
                cache->NoteRefusedRestart(server);
        }
    }
    if (!identity.Picture.Has() && tbn != nullptr && tbn->Size > 0 && tbn->Size <= MaxThumbnailBytes)
        identity.Picture = PictureFromThumbnail(ReadWhole(connection, tbn->Name, tbn->Size));
}

struct ServerRead {
    GameIdentity Identity;
    bool Whole = true;  // false: the picture could not be fetched (not kept, so tried again)
};

ServerRead ReadFromServer(FtpConnection& connection, const FtpListEntry& xbe, const FtpListEntry* tbn,
                          bool pictures, const std::string& server, GameIdentityCache* cache)
{
    ServerRead read;
    GameIdentity& identity = read.Identity;
    const std::vector<uint8_t> prefix = ReadHeaders(connection, xbe.Name);
    identity.HasXbe = true;
    identity.Xbe = ReadXbeIdentity(prefix);
    if (!pictures)
        return read;
    try {
        ReadPicture(connection, identity, prefix, xbe, tbn, server, cache);
    } catch (const InternetException& error) {
        // Who the game is stays known; only a stop ends it here. A lost
        // connection ends the caller's reading at the next game.
        if (IsStop(error))
            throw;
        identity.Picture = {};
        identity.Failure = error.GetErrorMessage();
        read.Whole = false;
    }
    return read;
}

// The image parts a launcher beside them attaches, in the order it does:
// the .iso, .cso and .cci files, by name in any case.
std::vector<const FtpListEntry*> AttachedParts(const std::vector<FtpListEntry>& files)
{
    std::vector<const FtpListEntry*> parts;
    for (const FtpListEntry& entry : files)
        if (!entry.IsDirectory && IsAttachedImageName(entry.Name))
            parts.push_back(&entry);
    const auto upper = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    std::sort(parts.begin(), parts.end(),
              [&](const FtpListEntry* a, const FtpListEntry* b) { return upper(a->Name) < upper(b->Name); });
    return parts;
}

bool IsIsoPart(const FtpListEntry& part)
{
    return part.Name.size() >= 4 && SameFileName(std::string_view(part.Name).substr(part.Name.size() - 4), ".iso");
}

// Bytes of the image that plain .iso parts make when joined, by REST of the
// part or parts that hold them; none where the server does not restart.
std::optional<std::vector<uint8_t>> ReadJoined(FtpConnection& connection,
                                               const std::vector<const FtpListEntry*>& parts, uint64_t offset,
                                               uint32_t size)
{
    std::vector<uint8_t> bytes;
    uint64_t start = 0;
    for (const FtpListEntry* part : parts) {
        if (bytes.size() == size)
            break;
        const uint64_t end = start + part->Size;
        const uint64_t at = offset + bytes.size();
        if (at < end) {
            const uint64_t count = std::min<uint64_t>(size - bytes.size(), end - at);
            const auto piece = ReadByRestart(connection, part->Name,
                                             XbeFileRange{static_cast<uint32_t>(at - start), static_cast<uint32_t>(count)});
            if (!piece)
                return std::nullopt;
            bytes.insert(bytes.end(), piece->begin(), piece->end());
            if (piece->size() < count)
                break;  // the part is shorter than listed
        }
        start = end;
    }
    return bytes;
}

// The game inside plain .iso parts beside a launcher, by ranged reads. None
// when the parts are not plain .iso or the server does not restart (noted in
// the cache), or they hold no image with a usable default.xbe.
std::optional<GameIdentity> ReadInsideParts(FtpConnection& connection, const std::vector<const FtpListEntry*>& parts,
                                            bool pictures, const std::string& server, GameIdentityCache* cache)
{
    if (parts.empty() || !std::all_of(parts.begin(), parts.end(), [](const FtpListEntry* p) { return IsIsoPart(*p); }))
        return std::nullopt;
    if (cache != nullptr && cache->RefusedRestart(server))
        return std::nullopt;
    bool refused = false;
    std::optional<GameIdentity> inside = ReadIdentityInsideImage(
        [&](uint64_t offset, uint32_t size) { return ReadJoined(connection, parts, offset, size); }, pictures,
        &refused);
    if (refused && cache != nullptr)
        cache->NoteRefusedRestart(server);
    return inside;
}

// A folder that cannot be entered: the game's (not there, or no longer),
// unless the connection is gone.
bool Enter(FtpConnection& connection, const std::string& folder)
{
    if (connection.SetCurrentDirectory(folder))
        return true;
    if (!connection.IsUsable())
        throw InternetException(InternetError::ConnectionAborted, "the connection to the Xbox was lost");
    return false;
}

} // namespace

namespace {

// Runs read; a refusal of the server's is this game's failure, while a stop,
// or a connection that is gone, ends the caller's reading.
template <class Read>
GameIdentity ReadOrFail(FtpConnection& connection, Read read)
{
    try {
        return read();
    } catch (const InternetException& error) {
        if (IsStop(error) || !connection.IsUsable())
            throw;
        GameIdentity identity;
        identity.Failure = error.GetErrorMessage();
        return identity;
    }
}

// inFolder: folder is the current folder already.
GameIdentity ReadListedGame(FtpConnection& connection, const std::string& where, const std::string& folder,
                            const std::vector<FtpListEntry>& files, bool inFolder, bool pictures,
                            GameIdentityCache* cache)
{
    const FtpListEntry* xbe = FindFile(files, GameXbeName);
    if (xbe == nullptr)
        return {};
    const FtpListEntry* tbn = FindFile(files, GameThumbnailName);

    // What was read with pictures serves a reading without them too.
    const std::string path = where + JoinXboxPath(folder, xbe->Name);
    std::string tbnDate = tbn != nullptr ? " tbn " + std::to_string(tbn->Size) + " " + tbn->Date : " tbn none";
    // The game inside image parts changes with them.
    for (const FtpListEntry* part : AttachedParts(files))
        tbnDate += " part " + part->Name + " " + std::to_string(part->Size) + " " + part->Date;
    const GameIdentityKey withPictures{path, xbe->Size, xbe->Date + tbnDate};
    const GameIdentityKey withoutPictures{path, xbe->Size, xbe->Date + " no pictures"};
    if (auto kept = FindKept(cache, withPictures))
        return *kept;
    if (!pictures)
        if (auto kept = FindKept(cache, withoutPictures))
            return *kept;
    if (!inFolder && !Enter(connection, folder))
        return {};
    // A launcher beside image parts: who the game inside is, where the
    // server lets the parts be read in ranges (the launcher's certificate
    // otherwise, which a launcher sent as an image carries the game's
    // identity in).
    const std::vector<const FtpListEntry*> parts = AttachedParts(files);
    std::optional<GameIdentity> inside;
    try {
        inside = ReadInsideParts(connection, parts, pictures, where, cache);
    } catch (const InternetException& error) {
        // A part the server will not give is no reason to know nothing.
        if (IsStop(error) || !connection.IsUsable())
            throw;
    }
    if (inside) {
        if (pictures && !inside->Picture.Has() && tbn != nullptr && tbn->Size > 0 && tbn->Size <= MaxThumbnailBytes)
            inside->Picture = PictureFromThumbnail(ReadWhole(connection, tbn->Name, tbn->Size));
        Keep(cache, pictures ? withPictures : withoutPictures, *inside);
        return *inside;
    }
    ServerRead read = ReadFromServer(connection, *xbe, tbn, pictures, where, cache);
    if (read.Whole)
        Keep(cache, pictures ? withPictures : withoutPictures, read.Identity);
    return read.Identity;
}

} // namespace

GameIdentity ReadXboxGameIdentity(XboxFtp& ftp, const std::string& name, const std::vector<FtpListEntry>& gameFiles,
                                  bool pictures, GameIdentityCache* cache)
{
    FtpConnection* connection = ftp.GetConnection();
    if (connection == nullptr || !IsSafeEntryName(name))
        return {};
    const std::string folder = JoinXboxPath(ftp.Endpoint().XboxDirectory, name);
    return ReadOrFail(*connection, [&] {
        return ReadListedGame(*connection, "xbox:" + ftp.Endpoint().Address, folder, gameFiles, false, pictures, cache);
    });
}

GameIdentity ReadXboxGameIdentity(XboxFtp& ftp, const std::string& name, bool pictures, GameIdentityCache* cache)
{
    FtpConnection* connection = ftp.GetConnection();
    if (connection == nullptr || !IsSafeEntryName(name))
        return {};
    const std::string folder = JoinXboxPath(ftp.Endpoint().XboxDirectory, name);
    return ReadOrFail(*connection, [&]() -> GameIdentity {
        if (!Enter(*connection, folder))
            return {};
        UnreadableLines unreadable;
        const std::vector<FtpListEntry> files = connection->ListCurrentDirectory(&unreadable);
        if (unreadable.Any() && FindFile(files, GameXbeName) == nullptr) {
            // default.xbe may be on a line that could not be read.
            GameIdentity identity;
            identity.Failure = "the listing of " + folder + " holds " + UnreadableLinesText(unreadable);
            return identity;
        }
        return ReadListedGame(*connection, "xbox:" + ftp.Endpoint().Address, folder, files, true, pictures, cache);
    });
}
