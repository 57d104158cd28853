/*
 * Maps a connection's block on first use, hands out the same pointer until the destructor unmaps
 * it, and notes each new mapping in two process-wide atomics that the census reads.
 */
#include "platform/inet/TransferBuffer.h"

#include <atomic>
#include <new>

#include <sys/mman.h>

namespace {

std::atomic<uint64_t> Made{0};
std::atomic<uintptr_t> LastStart{0};

} // namespace

TransferBuffer::~TransferBuffer()
{
    if (Start != nullptr)
        ::munmap(Start, Bytes);
}

char* TransferBuffer::Block()
{
    if (Start != nullptr)
        return Start;
    // Straight from the system: a mapping starts on a page boundary.
    void* block = ::mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not null. Start is still null then, so a later call
    // tries again.
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    Start = static_cast<char*>(block);
    Made.fetch_add(1);
    LastStart.store(reinterpret_cast<uintptr_t>(Start));
    return Start;
}

TransferBufferCensus TransferBuffersForTests()
{
    return {Made.load(), LastStart.load()};
}
