// Who the game inside an image is, from as few of its bytes as the answer
// needs: for image parts beside a launcher, read in place on this PC or in
// ranges on the Xbox.
#include "copyjob/GameIdentityParts.h"

#include "xiso/XisoTableBytes.h"

namespace {

constexpr uint64_t SectorBytes = 2048;
// Real root tables are a few sectors; a larger one is not read.
constexpr uint32_t RootTableLimit = 1u << 20;

} // namespace

std::optional<GameIdentity> ReadIdentityInsideImage(const ImageBytesRead& read, bool pictures, bool* refused)
{
    const auto descriptor = read(XisoDescriptorOffset, XisoDescriptorBytes);
    if (!descriptor) {
        if (refused != nullptr)
            *refused = true;
        return std::nullopt;
    }
    const std::optional<XisoRootTable> root = RootTableOfDescriptor(*descriptor);
    if (!root || root->Size == 0 || root->Size > RootTableLimit)
        return std::nullopt;
    const auto table = read(uint64_t{root->Sector} * SectorBytes, root->Size);
    const std::optional<XisoEntry> xbe = table ? FindFileInTable(*table, GameXbeName) : std::nullopt;
    if (!xbe)
        return std::nullopt;
    const uint64_t start = uint64_t{xbe->StartSector} * SectorBytes;
    std::vector<uint8_t> prefix;
    for (;;) {
        const std::size_t wanted = std::min<uint64_t>(XbeHeadersBytesNeeded(prefix), xbe->FileSize);
        if (prefix.size() >= wanted)
            break;
        const auto more = read(start + prefix.size(), static_cast<uint32_t>(wanted - prefix.size()));
        if (!more || more->empty())
            break;
        prefix.insert(prefix.end(), more->begin(), more->end());
    }
    GameIdentity identity;
    identity.HasXbe = true;
    identity.Xbe = ReadXbeIdentity(prefix);
    if (!identity.Known())
        return std::nullopt;
    identity.InsideImage = true;
    if (pictures)
        if (const auto range = TitleImageToRead(identity.Xbe, xbe->FileSize))
            if (const auto section = read(start + range->Offset, range->Size))
                identity.Picture = PictureFromTitleImage(*section);
    return identity;
}
