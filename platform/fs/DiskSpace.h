#pragma once

#include <cstdint>
#include <string>

// Size and free space of the file system that holds path (statvfs): the
// total is all blocks, the free figure the blocks an unprivileged user may
// still write (not those kept for the superuser). False, with both figures
// 0, when the system cannot tell.
bool GetDiskFreeSpace(const std::string& path, uint64_t& totalBytes, uint64_t& totalFreeBytes);
