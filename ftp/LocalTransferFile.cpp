/*
 * Reads or writes one local file through a descriptor that every open replaces, closing the
 * previous one first. Reading is served from a block refilled once it is used up, so the kernel's
 * file position can run ahead of what callers have received. Writing goes straight to the
 * descriptor.
 */
#include "ftp/LocalTransferFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t ReadAheadBytes = 256 * 1024;

} // namespace

LocalTransferFile::~LocalTransferFile()
{
    Close();
}

bool LocalTransferFile::OpenForWriting(const std::string& path)
{
    Close();
    Fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return Fd >= 0;
}

bool LocalTransferFile::OpenForReading(const std::string& path)
{
    Close();
    // Drops what is left of an earlier file's block, so the first Read fetches from the new file.
    AheadStart = AheadEnd = 0;
    Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return Fd >= 0;
}

bool LocalTransferFile::OpenForWritingAt(const std::string& path, uint64_t offset)
{
    Close();
    Fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat info;
    // The size is checked before the cut because ftruncate would extend a shorter file with zeros:
    // at offset 5000, a file of 3000 bytes is refused untouched and one of 8000 is cut to 5000.
    if (Fd < 0 || ::fstat(Fd, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) < offset ||
        ::ftruncate(Fd, static_cast<off_t>(offset)) != 0 || ::lseek(Fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        Close();
        return false;
    }
    return true;
}

bool LocalTransferFile::OpenForReadingAt(const std::string& path, uint64_t offset)
{
    if (!OpenForReading(path))
        return false;
    struct stat info;
    if (::fstat(Fd, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) < offset ||
        ::lseek(Fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        Close();
        return false;
    }
    return true;
}

long LocalTransferFile::Read(void* buffer, size_t size)
{
    if (AheadStart == AheadEnd) {
        if (Ahead.empty())
            Ahead.resize(ReadAheadBytes);
        AheadStart = AheadEnd = 0;
        for (;;) {
            ssize_t got = ::read(Fd, Ahead.data(), Ahead.size());
            if (got >= 0) {
                AheadEnd = static_cast<size_t>(got);
                break;
            }
            if (errno != EINTR)
                return -1;
        }
    }
    // Hands out at most the rest of the block, so a short count is not the end of the file. Reads
    // of 8192 bytes use up a full block in 32 calls.
    const size_t count = std::min(size, AheadEnd - AheadStart);
    std::memcpy(buffer, Ahead.data() + AheadStart, count);
    AheadStart += count;
    return static_cast<long>(count);
}

bool LocalTransferFile::Write(const void* buffer, size_t size)
{
    const char* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        ssize_t written = ::write(Fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool LocalTransferFile::Close()
{
    if (Fd < 0)
        return true;
    int result = ::close(Fd);
    // Cleared even when close failed, so the destructor cannot close a number since reused for
    // another file.
    Fd = -1;
    return result == 0;
}

bool LocalTransferFile::IsRegularFile() const
{
    struct stat info;
    return Fd >= 0 && ::fstat(Fd, &info) == 0 && S_ISREG(info.st_mode);
}
