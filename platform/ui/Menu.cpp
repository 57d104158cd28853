/*
 * Appends menu items under a lock and counts the changes, so a view can poll the counter and fetch
 * a copy only when it moves.
 */
#include "platform/ui/Menu.h"

void Menu::AppendMenu(unsigned flags, int commandId, const std::string& text)
{
    MenuItemTemplate item;
    item.Separator = (flags & MF_SEPARATOR) != 0;
    item.CommandId = item.Separator ? 0 : commandId;
    item.Text = item.Separator ? std::string() : text;
    {
        std::lock_guard<std::mutex> guard(Lock);
        ItemList.push_back(item);
    }
    // Raised after the item is stored, so a reader that sees the new count also finds the item.
    Changes.fetch_add(1, std::memory_order_release);
}

std::vector<MenuItemTemplate> Menu::Items() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return ItemList;
}
