#include "xiso/ImageSectors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PlainImageSectors : public ImageSectors {
public:
    PlainImageSectors(int fd, uint64_t offset, uint64_t bytes) : Fd(fd), Offset(offset), FileSystem(bytes) {}
    ~PlainImageSectors() override { ::close(Fd); }

    uint64_t Bytes() const override { return FileSystem; }

    bool ReadSectors(uint64_t first, uint32_t count, uint8_t* into) override
    {
        const uint64_t start = first * SectorBytes;
        if (start > FileSystem) {
            Error = EINVAL;
            return false;
        }
        const uint64_t wanted = std::min<uint64_t>(uint64_t{count} * SectorBytes, FileSystem - start);
        uint64_t done = 0;
        while (done < wanted) {
            const ssize_t got = ::pread(Fd, into + done, wanted - done, static_cast<off_t>(Offset + start + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                // A file that shrank since it was opened ends early.
                Error = got < 0 ? errno : EIO;
                return false;
            }
            done += static_cast<uint64_t>(got);
        }
        return true;
    }

    std::string Failure() const override { return Error != 0 ? std::strerror(Error) : std::string(); }

    std::optional<PlainFile> Plain() const override { return PlainFile{Fd, Offset}; }

private:
    int Fd;
    uint64_t Offset;
    uint64_t FileSystem;
    int Error = 0;
};

} // namespace

std::unique_ptr<ImageSectors> OpenPlainImageSectors(const std::string& path, uint64_t fileSystemOffset)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = errno != 0 ? errno : EINVAL;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    return std::make_unique<PlainImageSectors>(fd, fileSystemOffset,
                                               size > fileSystemOffset ? size - fileSystemOffset : 0);
}
