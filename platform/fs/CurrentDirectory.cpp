/*
 * Wraps the process-wide current directory and supplies its lock, which callers must take
 * themselves.
 */
#include "platform/fs/CurrentDirectory.h"

#include <unistd.h>

#include <cerrno>

#include <vector>

std::recursive_mutex& CurrentDirectoryLock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::string GetCurrentDirectory()
{
    std::vector<char> buffer(4096);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr)
            return std::string(buffer.data());
        // Sizes double from 4096; 1 MiB may still grow, so 2 MiB is the last tried.
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

bool SetCurrentDirectory(const std::string& path)
{
    return chdir(path.c_str()) == 0;
}
