#include "localdisk/FolderEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

bool ReadFolderEntries(int folderFd, std::vector<FolderEntry>& entries)
{
    // The listing gets a descriptor of its own: closedir closes it, and
    // folderFd stays usable for openat and fstatat.
    const int listingFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (listingFd < 0)
        return false;
    DIR* folder = ::fdopendir(listingFd);
    if (folder == nullptr) {
        const int error = errno;
        ::close(listingFd);
        errno = error;
        return false;
    }
    ::rewinddir(folder);  // the duplicate shares its position with folderFd
    errno = 0;
    while (const dirent* found = ::readdir(folder)) {
        const std::string_view name(found->d_name);
        if (name == "." || name == "..") {
            errno = 0;
            continue;
        }
        FolderEntry entry;
        entry.Name = found->d_name;
        if (::fstatat(folderFd, found->d_name, &entry.Info, AT_SYMLINK_NOFOLLOW) == 0)
            entries.push_back(std::move(entry));
        errno = 0;
    }
    const int error = errno;
    ::closedir(folder);
    errno = error;
    return error == 0;
}
