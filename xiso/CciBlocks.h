#pragma once

#include <array>
#include <cstdint>
#include <vector>

// How a CCI ("CCIM") holds its blocks, for every writer of one: a block is
// stored LZ4-compressed (a pad-count byte, the LZ4 data, that many zeros,
// so that blocks start 4-byte aligned) when that comes under 2040 bytes,
// else raw; a part takes blocks while its file, index included, stays
// within its limit; the 32-byte header and the index (a u32 a block and
// one more, the index's own position, all in units of 4 bytes) tell where
// each block lies. The index follows the data, so that a part is written in
// one pass once its header's index offset is known.

inline constexpr uint32_t CciBlockBytes = 2048;
inline constexpr uint32_t CciHeaderBytes = 32;
inline constexpr uint32_t CciCompressedBit = 0x80000000u;

// Appends the block (CciBlockBytes) as the part stores it to out; scratch
// is the encoder's room, kept between calls. Returns whether it is
// compressed.
bool AppendCciBlock(const unsigned char* block, std::vector<char>& scratch, std::vector<unsigned char>& out);

// Whether a part that has fileBytes so far (header included) and holds
// blocks blocks must end before the next one to stay within limit.
inline bool CciPartFull(uint64_t fileBytes, uint64_t blocks, uint64_t limit)
{
    return blocks > 0 && fileBytes + CciBlockBytes + 4 * (blocks + 2) > limit;
}

// The header of a part of sectors blocks whose index starts at indexOffset.
std::array<unsigned char, CciHeaderBytes> CciHeader(uint64_t sectors, uint64_t indexOffset);

// The index entry of a block at position (a multiple of 4) in its part.
inline uint32_t CciIndexEntry(uint64_t position, bool compressed)
{
    return static_cast<uint32_t>(position >> 2) | (compressed ? CciCompressedBit : 0);
}
