/*
 * Holds the shared steps for finding out who a game is: a locked cache of identities already read,
 * the turning of title image or thumbnail bytes into a GamePicture, the check of a title image's
 * range before it is read, and the making of an Xbox name from a title. FindKept and Keep wrap the
 * cache so that a null one acts as a cache that is always empty. Bytes that give no usable picture
 * come back with Form None, not as an error.
 */
#include "copyjob/GameIdentity.h"

#include "copyjob/GameIdentityParts.h"
#include "copyjob/Preflight.h"
#include "xbe/XprImage.h"

#include <algorithm>
#include <array>

std::optional<GameIdentity> GameIdentityCache::Find(const GameIdentityKey& key) const
{
    std::lock_guard<std::mutex> guard(Lock);
    const auto found = Known.find(key);
    if (found == Known.end())
        return std::nullopt;
    // Returned by value, so the caller's copy stays valid once the lock is released, even if
    // another thread replaces the entry.
    return found->second;
}

void GameIdentityCache::Keep(const GameIdentityKey& key, const GameIdentity& identity)
{
    std::lock_guard<std::mutex> guard(Lock);
    Known[key] = identity;
}

std::optional<GameIdentity> FindKept(GameIdentityCache* cache, const GameIdentityKey& key)
{
    return cache != nullptr ? cache->Find(key) : std::nullopt;
}

void Keep(GameIdentityCache* cache, const GameIdentityKey& key, const GameIdentity& identity)
{
    if (cache != nullptr)
        cache->Keep(key, identity);
}

bool SameFileName(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The size test must come first: std::equal walks b for as long as a lasts and would run past
    // a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

GamePicture PictureFromTitleImage(std::span<const uint8_t> section)
{
    XprImage image = DecodeXpr0(section);
    if (!image.HasImage())
        return {};
    GamePicture picture;
    picture.Form = GamePicture::Kind::Rgba;
    picture.Width = image.Width;
    picture.Height = image.Height;
    picture.Bytes = std::move(image.Pixels);
    return picture;
}

GamePicture PictureFromThumbnail(std::vector<uint8_t> bytes)
{
    static constexpr std::array<uint8_t, 3> jpeg{0xFF, 0xD8, 0xFF};
    static constexpr std::array<uint8_t, 8> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto startsWith = [&](const auto& magic) {
        return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
    };
    GamePicture picture;
    if (startsWith(jpeg))
        picture.Form = GamePicture::Kind::Jpeg;
    else if (startsWith(png))
        picture.Form = GamePicture::Kind::Png;
    else
        return picture;
    picture.Bytes = std::move(bytes);
    return picture;
}

std::optional<XbeFileRange> TitleImageToRead(const XbeIdentity& xbe, uint64_t fileBytes)
{
    if (!xbe.IsXbe() || !xbe.TitleImage)
        return std::nullopt;
    const XbeFileRange range = *xbe.TitleImage;
    if (range.Size == 0 || range.Size > MaxTitleImageBytes || range.End() > fileBytes)
        return std::nullopt;
    return range;
}

std::string FittedXboxName(const std::string& title)
{
    // Runs of what the disk cannot store (control characters, the refused
    // punctuation, every byte of a character beyond ASCII) become one "_";
    // blanks stay, but none is left at either end, where names get lost.
    std::string fitted;
    bool pendingMark = false;
    for (char c : title) {
        if (!XboxCanStoreCharacter(c)) {
            pendingMark = true;
            continue;
        }
        // A mark is written only once a storable character follows, so a run at the end of the
        // title leaves nothing. "Halo™ 2" gives "Halo_ 2": the three bytes of ™ set the flag, and
        // the blank after them writes one mark.
        if (pendingMark && !fitted.empty() && fitted.back() != '_')
            fitted += '_';
        pendingMark = false;
        if (c == '_' && !fitted.empty() && fitted.back() == '_')
            continue;
        if (c == ' ' && fitted.empty())
            continue;
        fitted += c;
    }
    if (fitted.size() > XboxNameLimit)
        fitted.resize(XboxNameLimit);
    // Trimmed after the cut, since cutting can leave a blank or a mark last that stood inside the
    // title.
    while (!fitted.empty() && (fitted.back() == ' ' || fitted.back() == '_'))
        fitted.pop_back();
    while (!fitted.empty() && (fitted.front() == '_' || fitted.front() == ' '))
        fitted.erase(fitted.begin());
    return fitted;
}
