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
    Refused = nullptr;
    Fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return Fd >= 0;
}

bool LocalTransferFile::KeepPlainFile(int fd, uint64_t offset)
{
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        Refused = "not a regular file";
        errno = EINVAL;
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (uint64_t(info.st_size) < offset || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    Fd = fd;
    return true;
}

bool LocalTransferFile::OpenForReading(const std::string& path)
{
    Close();
    Refused = nullptr;
    AheadStart = AheadEnd = 0;
    // O_NONBLOCK: opening a pipe for reading would wait for a writer.
    return KeepPlainFile(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

bool LocalTransferFile::OpenForWritingAt(const std::string& path, uint64_t offset)
{
    Close();
    Refused = nullptr;
    if (!KeepPlainFile(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), offset))
        return false;
    if (::ftruncate(Fd, static_cast<off_t>(offset)) != 0 || ::lseek(Fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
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
    if (::fstat(Fd, &info) != 0 || uint64_t(info.st_size) < offset ||
        ::lseek(Fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        Close();
        return false;
    }
    return true;
}

bool LocalTransferFile::OpenForWritingIn(int folderFd, const std::string& name)
{
    Close();
    Refused = nullptr;
    // Not O_TRUNC: what is there is cut only once it is known to be a plain file.
    if (!KeepPlainFile(::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666)))
        return false;
    if (::ftruncate(Fd, 0) != 0) {
        Close();
        return false;
    }
    return true;
}

bool LocalTransferFile::OpenForWritingAtIn(int folderFd, const std::string& name, uint64_t offset)
{
    Close();
    Refused = nullptr;
    if (!KeepPlainFile(::openat(folderFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), offset))
        return false;
    if (::ftruncate(Fd, static_cast<off_t>(offset)) != 0 || ::lseek(Fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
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
