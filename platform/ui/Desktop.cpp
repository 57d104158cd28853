/*
 * Keeps one replaceable handler for each kind of desktop request and forwards requests to it. A
 * request copies its handler under a shared lock and calls the copy after the lock is released, so
 * a handler may itself install another without deadlock. With none installed the answer is fixed:
 * 0, false, or true for the active window.
 */
#include "platform/ui/Desktop.h"

#include <mutex>

namespace {

std::mutex& HandlerLock()
{
    static std::mutex lock;
    return lock;
}

template <class Handler>
Handler& Installed()
{
    // The handler's type is the key to its slot: two aliases of the same std::function signature
    // would share one handler.
    static Handler handler;
    return handler;
}

template <class Handler>
Handler Current()
{
    std::lock_guard<std::mutex> guard(HandlerLock());
    return Installed<Handler>();
}

template <class Handler>
Handler Replace(Handler handler)
{
    std::lock_guard<std::mutex> guard(HandlerLock());
    Handler previous = std::move(Installed<Handler>());
    Installed<Handler>() = std::move(handler);
    return previous;
}

} // namespace

int TrackPopupMenu(const std::vector<MenuItemTemplate>& items)
{
    const PopupMenuHandler handler = Current<PopupMenuHandler>();
    if (!handler)
        return 0;
    const int chosen = handler(items);
    // An answer counts only if it names an item that can be chosen; the id of a grayed item
    // becomes 0.
    for (const MenuItemTemplate& item : items)
        if (!item.Separator && !item.Grayed && item.CommandId == chosen)
            return chosen;
    return 0;
}

PopupMenuHandler SetPopupMenuHandler(PopupMenuHandler handler)
{
    return Replace(std::move(handler));
}

bool ShowInFileManager(const std::string& path)
{
    const FileManagerHandler handler = Current<FileManagerHandler>();
    return handler ? handler(path) : false;
}

FileManagerHandler SetFileManagerHandler(FileManagerHandler handler)
{
    return Replace(std::move(handler));
}

bool ShowDesktopNotification(const std::string& summary, const std::string& body)
{
    const NotificationHandler handler = Current<NotificationHandler>();
    return handler ? handler(summary, body) : false;
}

NotificationHandler SetNotificationHandler(NotificationHandler handler)
{
    return Replace(std::move(handler));
}

bool IsWindowActive()
{
    const ActiveWindowHandler handler = Current<ActiveWindowHandler>();
    return handler ? handler() : true;
}

ActiveWindowHandler SetActiveWindowHandler(ActiveWindowHandler handler)
{
    return Replace(std::move(handler));
}
