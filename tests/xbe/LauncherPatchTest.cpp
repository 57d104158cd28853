#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "XbeWriter.h"
#include "xbe/PngEncode.h"
#include "xbe/XbeCertificatePatch.h"
#include "xbe/XbeIdentity.h"

using namespace xbetest;

namespace {

uint32_t Field32(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

Certificate LauncherCertificate(uint32_t size)
{
    Certificate c;
    c.size = size;
    c.titleId = 0x4C410001;  // "LA-001"
    c.titleName = Units("Attach");
    for (std::size_t i = 0; i < c.alternateTitleIds.size(); ++i)
        c.alternateTitleIds[i] = 0x11110000 + static_cast<uint32_t>(i);
    c.allowedMedia = 0x40000001;  // hard disk, nonsecure hard disk
    c.regions = 0x80000007;
    c.ratings = 0x10;
    c.discNumber = 0;
    c.version = 0x00010001;
    return c;
}

Certificate GameCertificate(uint32_t size)
{
    Certificate c;
    c.size = size;
    c.titleId = 0x4D530004;  // "MS-004"
    c.titleName = Units("Harbor Nights: The Long Tide Edition ..");  // 40 units, no NUL
    for (std::size_t i = 0; i < c.alternateTitleIds.size(); ++i)
        c.alternateTitleIds[i] = 0x4D530100 + static_cast<uint32_t>(i);
    c.allowedMedia = 0x00000002;  // DVD X2 only: a disc game
    c.regions = 0x1;
    c.ratings = 0x6;
    c.discNumber = 2;
    c.version = 0x00000105;
    return c;
}

XbeFile Write(const Certificate& certificate, uint32_t base, std::vector<Section> sections)
{
    XbeSpec spec;
    spec.baseAddress = base;
    spec.certificate = certificate;
    spec.sections = std::move(sections);
    return WriteXbe(spec);
}

// The fields copied and the one kept, at their offsets in a certificate.
struct Offsets {
    const char* name;
    std::size_t at;
    std::size_t bytes;
    bool fromGame;
};
const Offsets CertificateFields[] = {
    {"title ID", 0x08, 4, true},  {"title name", 0x0C, 80, true}, {"alternate IDs", 0x5C, 64, true},
    {"allowed media", 0x9C, 4, false}, {"region", 0xA0, 4, true},   {"ratings", 0xA4, 4, true},
    {"disc", 0xA8, 4, true},       {"version", 0xAC, 4, true},
};

} // namespace

// A launcher and a game of several layouts: the patched file is the
// launcher's byte for byte, apart from the game's fields in its certificate.
TEST(LauncherPatch, TheGamesFieldsInTheLaunchersCertificate)
{
    struct Row {
        const char* what;
        uint32_t launcherCertificate, launcherBase;
        uint32_t gameCertificate, gameBase;
        bool gameHeadersOnly;  // only the game's headers are handed in
    };
    const Row rows[] = {
        {"classic both", ClassicCertificateBytes, 0x10000, ClassicCertificateBytes, 0x10000, false},
        {"longer launcher certificate", 0x1EC, 0x10000, ClassicCertificateBytes, 0x10000, false},
        {"longer game certificate, other bases", ClassicCertificateBytes, 0x20000, 0x1EC, 0x11000, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const XbeFile launcher = Write(LauncherCertificate(row.launcherCertificate), row.launcherBase,
                                       {{".text", std::vector<uint8_t>(3000, 0xC3)}});
        XbeFile game = Write(GameCertificate(row.gameCertificate), row.gameBase,
                             {{".text", std::vector<uint8_t>(5000, 0x90)}, {"$$XTIMAGE", {1, 2, 3}}});
        if (row.gameHeadersOnly)
            game.Cut(game.headersSize);

        const LauncherPatch patch = PatchLauncherCertificate(launcher.bytes, game.bytes);
        ASSERT_TRUE(patch.Patched());
        ASSERT_EQ(patch.Bytes.size(), launcher.bytes.size());
        std::vector<bool> copied(launcher.bytes.size(), false);
        for (const Offsets& field : CertificateFields) {
            SCOPED_TRACE(field.name);
            const std::size_t into = launcher.certificateOffset + field.at;
            const std::vector<uint8_t> got(patch.Bytes.begin() + into, patch.Bytes.begin() + into + field.bytes);
            const std::vector<uint8_t>& source = field.fromGame ? game.bytes : launcher.bytes;
            const std::size_t from = (field.fromGame ? game.certificateOffset : launcher.certificateOffset) + field.at;
            EXPECT_EQ(got, std::vector<uint8_t>(source.begin() + from, source.begin() + from + field.bytes));
            for (std::size_t i = 0; i < field.bytes; ++i)
                copied[into + i] = field.fromGame;
        }
        for (std::size_t i = 0; i < patch.Bytes.size(); ++i)
            if (!copied[i] && patch.Bytes[i] != launcher.bytes[i])
                ADD_FAILURE() << "byte " << i << " of the launcher changed";

        // What a dashboard reads of the sent file: the game, started the launcher's way.
        const XbeIdentity read = ReadXbeIdentity(patch.Bytes);
        ASSERT_TRUE(read.IsXbe());
        EXPECT_EQ(read.TitleIdText, "MS-004");
        EXPECT_EQ(read.TitleName, "Harbor Nights: The Long Tide Edition ..");
        EXPECT_EQ(read.DiscNumber, 2u);
        EXPECT_EQ(read.Version, 0x105u);
        EXPECT_EQ(read.Regions, 0x1u);
        EXPECT_EQ(read.AllowedMedia, 0x40000001u);
        EXPECT_EQ(read.CertificateSize, row.launcherCertificate);
        EXPECT_EQ(Field32(patch.Bytes, launcher.certificateOffset), row.launcherCertificate);
    }
}

TEST(LauncherPatch, NothingFromFilesThatAreNoUsableXbe)
{
    const XbeFile launcher = Write(LauncherCertificate(ClassicCertificateBytes), 0x10000, {});
    const XbeFile game = Write(GameCertificate(ClassicCertificateBytes), 0x10000, {});
    XbeFile cutGame = game;
    cutGame.Cut(game.headersSize - 1);
    XbeFile badLauncher = launcher;
    badLauncher.bytes[0] = 'M';
    struct Row {
        const char* what;
        const std::vector<uint8_t>& launcher;
        const std::vector<uint8_t>& game;
        XbeProblem launcherProblem, gameProblem;
    };
    const Row rows[] = {
        {"launcher without magic", badLauncher.bytes, game.bytes, XbeProblem::NoMagic, XbeProblem::None},
        {"game cut in its headers", launcher.bytes, cutGame.bytes, XbeProblem::None, XbeProblem::HeadersCut},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const LauncherPatch patch = PatchLauncherCertificate(row.launcher, row.game);
        EXPECT_FALSE(patch.Patched());
        EXPECT_TRUE(patch.Bytes.empty());
        EXPECT_EQ(patch.LauncherProblem, row.launcherProblem);
        EXPECT_EQ(patch.GameProblem, row.gameProblem);
    }
}

// The PNG decodes, with libpng's own reader, to the pixels given.
TEST(PngEncode, DecodesToThePixels)
{
    Pixels pixels = Pixels::Filled(128, 64, {10, 200, 30, 255});
    for (uint32_t x = 0; x < 128; ++x)
        pixels.Set(x, x % 64, {255, static_cast<uint8_t>(x), 0, static_cast<uint8_t>(x * 2)});
    const std::vector<uint8_t> png = EncodePng(pixels.width, pixels.height, pixels.rgba);
    ASSERT_GT(png.size(), 8u);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << image.message;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> decoded(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr)) << image.message;
    EXPECT_EQ(image.width, 128u);
    EXPECT_EQ(image.height, 64u);
    EXPECT_EQ(decoded, pixels.rgba);

    EXPECT_TRUE(EncodePng(2, 2, std::vector<uint8_t>(15)).empty());
    EXPECT_TRUE(EncodePng(0, 0, {}).empty());
}
