#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/ListIcon.h"

inline constexpr int LB_ERR = -1;

// A list box that keeps its entries sorted by text (case-insensitively, as
// the classic sorted list box does), each with item data and a selected flag.
// Extended selection: any set of entries may be selected.
//
// Item data is shared-owned: a record lives as long as its entry (or a
// caller that still holds it).
//
// Besides its text an entry may carry a detail (a short text shown with it),
// a tooltip and an icon. They belong to the entry: they move with it in the
// sort and go with it; the text alone decides the order. An icon is shared
// and never changed once set, so snapshots of the list stay cheap.
class ListBox : public Control {
public:
    using Control::Control;

    struct Item {
        std::string Text;
        std::shared_ptr<void> Data;
        bool Selected = false;
        std::string Detail;
        std::string Tooltip;
        std::shared_ptr<const ListIcon> Icon;
    };

    // Inserts in sorted order; returns the position.
    int AddString(const std::string& text);
    // Deletes one entry; returns the number of entries left, or LB_ERR.
    int DeleteString(int index);
    void ResetContent();
    int GetCount() const;

    // The entry's text; empty for a bad index.
    std::string GetText(int index) const;
    int SetItemData(int index, std::shared_ptr<void> data);
    std::shared_ptr<void> GetItemData(int index) const;
    template <class T>
    std::shared_ptr<T> GetItemDataAs(int index) const { return std::static_pointer_cast<T>(GetItemData(index)); }

    // The position of the entry whose text is exactly text (the first, if
    // several have it); LB_ERR when there is none.
    int FindText(const std::string& text) const;

    // Each returns LB_ERR for a bad index, else 0; the getters give empty for one.
    int SetItemDetail(int index, const std::string& detail);
    std::string GetItemDetail(int index) const;
    int SetItemTooltip(int index, const std::string& tooltip);
    std::string GetItemTooltip(int index) const;
    // A null icon takes the entry's icon away.
    int SetItemIcon(int index, std::shared_ptr<const ListIcon> icon);
    std::shared_ptr<const ListIcon> GetItemIcon(int index) const;

    int GetSelCount() const;
    // Selected positions, ascending.
    std::vector<int> GetSelItems() const;
    bool GetSel(int index) const;
    // index -1 selects or deselects every entry.
    int SetSel(int index, bool select = true);
    // Makes exactly the given positions selected.
    void SetSelection(const std::vector<int>& positions);

    std::vector<Item> Snapshot() const;

    // The sort order of the entries.
    static bool SortsBefore(const std::string& a, const std::string& b);

private:
    // Runs change on the entry at index under the lock, then tells the view.
    template <class Change>
    int ChangeItem(int index, Change change);

    std::vector<Item> Items;
};
