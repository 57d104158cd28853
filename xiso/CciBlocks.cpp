/*
 * Encodes blocks of a CCI part one at a time, compressed where that saves enough and raw
 * otherwise, and builds the part's header. Neither function keeps state; the caller tracks
 * positions.
 */
#include "xiso/CciBlocks.h"

#include <cstring>

#include <lz4.h>

bool AppendCciBlock(const unsigned char* block, std::vector<char>& scratch, std::vector<unsigned char>& out)
{
    const int bound = LZ4_compressBound(CciBlockBytes);
    if (scratch.size() < static_cast<std::size_t>(bound))
        scratch.resize(static_cast<std::size_t>(bound));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(block), scratch.data(), CciBlockBytes, bound);
    // A failed compression is stored raw too. The largest result kept is 2039 bytes, which makes
    // 2040 with the pad byte.
    if (n <= 0 || n >= static_cast<int>(CciBlockBytes) - 8) {
        out.insert(out.end(), block, block + CciBlockBytes);
        return false;
    }
    // For n = 100, 101 % 4 is 1, so 3 zeros bring the block to 104; the outer % 4 turns a pad of 4
    // into 0.
    const unsigned char pad = static_cast<unsigned char>((4 - (1 + n) % 4) % 4);
    out.push_back(pad);
    out.insert(out.end(), scratch.data(), scratch.data() + n);
    out.insert(out.end(), pad, 0);
    return true;
}

std::array<unsigned char, CciHeaderBytes> CciHeader(uint64_t sectors, uint64_t indexOffset)
{
    std::array<unsigned char, CciHeaderBytes> header{};
    const auto le = [&](std::size_t at, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    std::memcpy(header.data(), "CCIM", 4);
    le(4, CciHeaderBytes, 4);
    le(8, sectors * CciBlockBytes, 8);
    le(16, indexOffset, 8);
    le(24, CciBlockBytes, 4);
    header[28] = 1;  // version
    header[29] = 2;  // index alignment: positions in units of 4 bytes
    return header;
}
