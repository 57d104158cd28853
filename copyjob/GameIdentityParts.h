#pragma once

// What the readers of a game's identity share, wherever the game lives: they
// differ only in how they get at the bytes of default.xbe and default.tbn.

#include "copyjob/GameIdentity.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view GameXbeName = "default.xbe";
inline constexpr std::string_view GameThumbnailName = "default.tbn";

// The most bytes read for a picture: a title image section (the largest
// texture the decoder takes, 1024 x 1024 x 4, and its header) or a
// default.tbn. Real ones are a few KiB; a larger one is left unread.
inline constexpr uint64_t MaxTitleImageBytes = (uint64_t{4} << 20) + 4096;
inline constexpr uint64_t MaxThumbnailBytes = uint64_t{1} << 20;

// Whether two names are the same on the Xbox's disk, which ignores the case
// of ASCII letters (games carry "default.xbe", "Default.xbe" and
// "DEFAULT.XBE").
bool SameFileName(std::string_view a, std::string_view b);

// The title image's texture as a picture; none when it does not decode.
GamePicture PictureFromTitleImage(std::span<const uint8_t> section);
// A default.tbn's bytes as a picture: a JPEG or a PNG by its first bytes;
// none for anything else.
GamePicture PictureFromThumbnail(std::vector<uint8_t> bytes);

// The title image section's place in default.xbe, when the identity names
// one that is worth reading: inside a file of fileBytes and at most
// MaxTitleImageBytes.
std::optional<XbeFileRange> TitleImageToRead(const XbeIdentity& xbe, uint64_t fileBytes);

// Reads size bytes of an image from offset on (fewer at its end); none when
// the bytes cannot be had that way (a server without REST).
using ImageBytesRead = std::function<std::optional<std::vector<uint8_t>>(uint64_t offset, uint32_t size)>;
// The game inside an image reached through read: its descriptor, its root
// table and default.xbe's headers (with pictures, its title image too), with
// InsideImage set. None when read gives nothing, or what it gives is no
// image with a usable default.xbe. refused: set when read gave nothing at
// the first try (a server that does not restart).
std::optional<GameIdentity> ReadIdentityInsideImage(const ImageBytesRead& read, bool pictures,
                                                    bool* refused = nullptr);

// The cache's two calls, for a cache that may be absent.
std::optional<GameIdentity> FindKept(GameIdentityCache* cache, const GameIdentityKey& key);
void Keep(GameIdentityCache* cache, const GameIdentityKey& key, const GameIdentity& identity);
