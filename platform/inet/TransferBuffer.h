#pragma once

#include <cstddef>
#include <cstdint>

// The block that a connection's transfers gather, read and copy their data
// through: one per connection, made at its first transfer and kept for every
// file after it, starting on a page boundary.
//
// Where the block starts matters on the processors measured here: copying
// 1 GiB into a block 8, 16 or 128 bytes past a page boundary (where a
// 256 KiB allocation from the heap lands) took 0.84-0.88 s against
// 0.35-0.48 s at offsets 0, 32, 64 and 2048, and an upload to a server on
// this machine spent twice the processor time on that copy. A block made
// for each file instead of each connection cost a map and an unmap a file
// and slowed the streaming of an image of many small files by 16-20%.
class TransferBuffer {
public:
    static constexpr size_t Bytes = 256 * 1024;

    TransferBuffer() = default;
    ~TransferBuffer();
    TransferBuffer(const TransferBuffer&) = delete;
    TransferBuffer& operator=(const TransferBuffer&) = delete;

    // The block, made on the first call (Bytes long, page-aligned). Throws
    // std::bad_alloc when the system gives no memory.
    char* Block();

private:
    char* Start = nullptr;
};

// Tests: how many blocks this process has made so far, and where the last
// one starts.
struct TransferBufferCensus {
    uint64_t Made = 0;
    uintptr_t LastStart = 0;
};
TransferBufferCensus TransferBuffersForTests();
