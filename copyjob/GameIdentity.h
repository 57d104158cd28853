#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/inet/FtpListing.h"
#include "xbe/XbeIdentity.h"

class XboxFtp;

// Who a game is, read from its default.xbe where the game lives, without
// unpacking or copying it: a local folder game (its default.xbe), a local
// image (default.xbe read through the image reader in place), or a game on
// the Xbox (the headers' prefix of default.xbe by RETR, given up once the
// headers are in; the title image by a ranged read only where the server
// takes REST). Facts only; the front ends word them.

// The game's picture: the title image of default.xbe decoded to RGBA, else
// the bytes of a default.tbn beside it (a JPEG or a PNG, as they are), else
// none.
struct GamePicture {
    enum class Kind { None, Rgba, Jpeg, Png };
    Kind Form = Kind::None;
    uint32_t Width = 0, Height = 0;  // Rgba only
    std::vector<uint8_t> Bytes;      // Rgba: Width x Height x 4 (red, green, blue, alpha); else the file's bytes

    bool Has() const { return Form != Kind::None; }
};

struct GameIdentity {
    bool HasXbe = false;   // a default.xbe was found and read (Xbe says what it holds)
    XbeIdentity Xbe;       // Xbe.IsXbe(): its certificate's facts are the game's identity
    GamePicture Picture;
    // A read that failed part way (the system's or the server's text); ""
    // for none. With Known(), only the picture could not be read.
    std::string Failure;
    // The folder is one a console boots an image from (default.xbe a
    // launcher beside image parts), and Xbe is the game's inside the image,
    // not the launcher's.
    bool InsideImage = false;

    // The identity is known: default.xbe was read and is an XBE.
    bool Known() const { return HasXbe && Xbe.IsXbe(); }
};

// Where and what the file was when it was read: the cache's key. Date is the
// file's modification time as the side that holds it gives it (local: the
// mtime in seconds as text; the Xbox: the listing's date text), "" when that
// side gives none.
struct GameIdentityKey {
    std::string Where;   // "local:<path of default.xbe>", "image:<image path>", "xbox:<address><path>"
    uint64_t Size = 0;   // bytes of default.xbe
    std::string Date;
    auto operator<=>(const GameIdentityKey&) const = default;
};

// What was read, kept by where the file is, its size and its date, so that
// reading an unchanged game again costs nothing. Any thread.
class GameIdentityCache {
public:
    std::optional<GameIdentity> Find(const GameIdentityKey& key) const;
    void Keep(const GameIdentityKey& key, const GameIdentity& identity);

    // Servers (by address) that refused the REST of a title image: they are
    // not asked again while the cache lives, which spares two commands a
    // game on a console whose server has no REST.
    bool RefusedRestart(const std::string& server) const;
    void NoteRefusedRestart(const std::string& server);

private:
    mutable std::mutex Lock;
    std::map<GameIdentityKey, GameIdentity> Known;
    std::set<std::string> NoRestart;
};

// The identity of the local folder game at folder, or of the local image at
// imagePath. cache may be null. A folder that holds a launcher beside .iso
// image parts (NAME.1.iso, ...) is the game inside the image, read in place
// across the parts; the same holds on the Xbox where its server takes REST.
// Elsewhere (compressed parts, no REST) the launcher's certificate is what is
// known, which a launcher sent as an image carries the game's identity in.
GameIdentity ReadLocalGameIdentity(const std::string& folder, GameIdentityCache* cache = nullptr);
GameIdentity ReadImageGameIdentity(const std::string& imagePath, GameIdentityCache* cache = nullptr);
// The identity of the game called name in the client's games folder, on a
// client the caller has connected and holds. pictures: also fetch the title
// image (only where the server takes REST) or default.tbn. cache may be null.
GameIdentity ReadXboxGameIdentity(XboxFtp& ftp, const std::string& name, bool pictures = true,
                                  GameIdentityCache* cache = nullptr);
// The same without listing the game's folder: gameFiles are its files as a
// listing of it gave them (XboxGameSize::Files), which say where default.xbe
// and default.tbn are, their sizes and their dates.
GameIdentity ReadXboxGameIdentity(XboxFtp& ftp, const std::string& name, const std::vector<FtpListEntry>& gameFiles,
                                  bool pictures = true, GameIdentityCache* cache = nullptr);

// The name a game may have on the Xbox, made from its title: the characters
// the Xbox's disk cannot store replaced by "_" (no two in a row, none at the
// ends), cut to 42 characters; "" when the title gives nothing usable.
std::string FittedXboxName(const std::string& title);
