/*
 * Passes file-open requests to one process-wide handler that can be swapped at run time; with none
 * installed a request returns false and leaves path untouched.
 */
#include "platform/ui/FileDialog.h"

#include <mutex>

namespace {

std::mutex& HandlerLock()
{
    static std::mutex lock;
    return lock;
}

FileOpenHandler& Handler()
{
    static FileOpenHandler handler;
    return handler;
}

} // namespace

bool RunFileOpenDialog(const FileOpenRequest& request, std::string& path)
{
    FileOpenHandler handler;
    {
        // Copied under the lock but called after it, so a dialog that stays open does not block
        // SetFileOpenHandler.
        std::lock_guard<std::mutex> guard(HandlerLock());
        handler = Handler();
    }
    return handler ? handler(request, path) : false;
}

FileOpenHandler SetFileOpenHandler(FileOpenHandler handler)
{
    std::lock_guard<std::mutex> guard(HandlerLock());
    FileOpenHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}
