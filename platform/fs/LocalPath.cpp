/*
 * Text helpers for local paths; only AbsoluteLocalPath consults the system, for the current
 * folder.
 */
#include "platform/fs/LocalPath.h"

#include <filesystem>

// An empty folder yields "/name".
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

std::string AbsoluteLocalPath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}
