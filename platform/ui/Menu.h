#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/DialogTemplate.h"

inline constexpr unsigned MF_STRING = 0x0000;
inline constexpr unsigned MF_SEPARATOR = 0x0800;

// A menu as a plain list of items. The window's system menu is one: items
// appended to it are offered in the window's context menu.
class Menu {
public:
    void AppendMenu(unsigned flags, int commandId = 0, const std::string& text = std::string());
    std::vector<MenuItemTemplate> Items() const;
    uint64_t ChangeCount() const { return Changes.load(std::memory_order_acquire); }

private:
    mutable std::mutex Lock;
    std::vector<MenuItemTemplate> ItemList;
    std::atomic<uint64_t> Changes{0};
};
