#include "platform/fs/DiskSpace.h"

#include <sys/statvfs.h>

bool GetDiskFreeSpace(const std::string& path, uint64_t& totalBytes, uint64_t& totalFreeBytes)
{
    totalBytes = 0;
    totalFreeBytes = 0;
    struct statvfs info {};
    if (statvfs(path.c_str(), &info) != 0)
        return false;
    // f_frsize is the unit of the block counts; a few file systems leave it 0.
    const uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    totalBytes = static_cast<uint64_t>(info.f_blocks) * unit;
    // What this user can write: the blocks kept for the superuser are not his.
    totalFreeBytes = static_cast<uint64_t>(info.f_bavail) * unit;
    return true;
}
