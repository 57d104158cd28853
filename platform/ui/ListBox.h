#pragma once

#include <functional>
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
// A list whose entries name things (games) can be given the way to read an
// entry's name from its text (SetNameOf): it then orders its entries by name
// as a person reads names (platform/ui/NaturalOrder.h), finds an entry by the
// start of its name or title as the user types, and can show only the
// entries whose name or title holds a filter text. A hidden entry is never
// selected.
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
        // What the entry names, as the list reads it from the text (the text
        // itself without SetNameOf), and another name it goes by (a title).
        std::string Name;
        std::string Title;
        // Whether the filter lets the entry be shown.
        bool Shown = true;
    };
    using NameOf = std::function<std::string(const std::string& text)>;

    // From now on the entries are ordered by the names nameOf reads from
    // their texts (ties by text); the entries there are sorted again.
    void SetNameOf(NameOf nameOf);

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

    // The other name an entry goes by, for type-ahead and the filter.
    int SetItemTitle(int index, const std::string& title);
    std::string GetItemTitle(int index) const;

    // Shows only the entries whose name or title holds text (without regard
    // to case); an empty text shows every entry. Entries hidden by it lose
    // their selection.
    void SetFilter(const std::string& text);
    std::string GetFilter() const;
    bool IsShown(int index) const;
    int GetShownCount() const;

    // The first shown entry whose name or title starts with typed (without
    // regard to case); LB_ERR when there is none or typed is empty.
    int FindPrefix(const std::string& typed) const;

    // The entry the keyboard is on, which the view keeps in sight. Each
    // SetCaretIndex counts, so that a view scrolls to it once.
    int SetCaretIndex(int index);
    int GetCaretIndex() const;
    uint64_t CaretMoves() const;

    int GetSelCount() const;
    // Selected positions, ascending.
    std::vector<int> GetSelItems() const;
    bool GetSel(int index) const;
    // index -1 selects or deselects every entry (selects every shown one).
    int SetSel(int index, bool select = true);
    // Makes exactly the given positions selected (hidden ones excepted).
    void SetSelection(const std::vector<int>& positions);

    std::vector<Item> Snapshot() const;

    // The sort order of texts (of the entries, without SetNameOf).
    static bool SortsBefore(const std::string& a, const std::string& b);
    // The order of this list: whether an entry of text a comes before one of text b.
    bool Orders(const std::string& a, const std::string& b) const;

private:
    bool Before(const std::string& nameA, const std::string& textA, const std::string& nameB,
                const std::string& textB) const;
    std::string NameOfText(const std::string& text) const;
    bool Matches(const Item& item) const;

    // Runs change on the entry at index under the lock, then tells the view.
    template <class Change>
    int ChangeItem(int index, Change change);

    std::vector<Item> Items;
    NameOf ReadName;
    std::string Filter;
    int Caret = LB_ERR;
    uint64_t Carets = 0;
};
