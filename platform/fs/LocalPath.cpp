/*
 * Joins and trims paths purely as text, without consulting the disk.
 */
#include "platform/fs/LocalPath.h"

std::string JoinLocalPath(const std::string& folder, const std::string& name)
{
    std::string path = folder;
    path += LocalSeparator;
    path += name;
    return path;
}

std::string TrimTrailingSeparators(std::string path, char separator)
{
    // A path of separators alone, such as "/", becomes empty.
    while (!path.empty() && path.back() == separator)
        path.pop_back();
    return path;
}
