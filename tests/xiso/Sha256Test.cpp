/*
 * Checks Sha256Hex against known digests, then checks that a Sha256 object fed in uneven pieces
 * ends at the same digest as one call over the whole text.
 */
#include <gtest/gtest.h>

#include <string>

#include "Sha256.h"

using xisotest::Sha256;
using xisotest::Sha256Hex;

// The manifests are only as good as the digest that checks them.
TEST(Sha256, KnownDigests)
{
    // The 56-byte input leaves no room in its 64-byte block for the padding byte and the 8-byte
    // length, so it needs a second block.
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sha256Hex(c.input.data(), c.input.size()), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, PiecesGiveTheSameDigest)
{
    std::string text(300, 'q');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(i * 7);
    Sha256 pieces;
    // Pieces of 63 bytes straddle the 64-byte blocks: four full pieces, then one of 48 bytes.
    for (std::size_t at = 0; at < text.size(); at += 63)
        pieces.Update(text.data() + at, std::min<std::size_t>(63, text.size() - at));
    EXPECT_EQ(pieces.HexDigest(), Sha256Hex(text.data(), text.size()));
}
