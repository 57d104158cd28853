#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xisotest {

// SHA-256 (FIPS 180-4), fed in pieces; for comparing files with manifests.
class Sha256 {
public:
    Sha256();
    void Update(const void* data, std::size_t length);
    // Lowercase hex of the digest; the object is spent afterwards.
    std::string HexDigest();

private:
    void Block(const unsigned char* block);

    uint32_t State[8];
    unsigned char Buffer[64];
    std::size_t Buffered = 0;
    uint64_t TotalBytes = 0;
};

std::string Sha256Hex(const void* data, std::size_t length);

} // namespace xisotest
