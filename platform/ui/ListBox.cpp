/*
 * Keeps the entries in one sorted vector and answers positions, searches, selection and filtering
 * from it. A position counts hidden entries too, so a filter changes what is shown without
 * renumbering anything. Before, NameOfText and Matches expect the caller to hold Lock, which
 * cannot be taken twice by one thread; the public methods take it and then work through them. A
 * successful change ends with Changed, called once Lock is released, while a bad index returns
 * before it. Names read from the texts are cached in the entries, so sorting does not read them
 * again.
 */
#include "platform/ui/ListBox.h"

#include <algorithm>

#include "platform/ui/NaturalOrder.h"

namespace {

// Folds ASCII a to z only, whatever the locale; the bytes of accented or other multi-byte
// characters pass unchanged. Folding goes upwards, which puts '_' (95) after the letters: "aB"
// sorts before "a_", as 'B' is 66.
unsigned char Fold(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

} // namespace

bool ListBox::SortsBefore(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = Fold(static_cast<unsigned char>(a[i]));
        const unsigned char y = Fold(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    // Equal up to the shorter length, so the shorter text comes first: "map" before "MAP2".
    if (a.size() != b.size())
        return a.size() < b.size();
    // Only texts that differ in case alone, or not at all, get here. The bytes decide ("MAP"
    // before "map", 'M' being 77 and 'm' 109), and identical texts give false, which the standard
    // sort and search calls require.
    return a < b;
}

bool ListBox::Before(const std::string& nameA, const std::string& textA, const std::string& nameB,
                     const std::string& textB) const
{
    if (ReadName) {
        const int order = CompareNatural(nameA, nameB);
        if (order != 0)
            return order < 0;
    }
    // Names that compare equal are told apart by their texts, so two different texts never tie.
    // FindText depends on this.
    return SortsBefore(textA, textB);
}

// The callback runs with Lock held, so it must not call a method of this list that locks.
std::string ListBox::NameOfText(const std::string& text) const
{
    return ReadName ? ReadName(text) : text;
}

bool ListBox::Orders(const std::string& a, const std::string& b) const
{
    // Needed even though no entry is read: ReadName may be replaced by SetNameOf on another
    // thread.
    std::lock_guard<std::mutex> guard(Lock);
    return Before(NameOfText(a), a, NameOfText(b), b);
}

bool ListBox::Matches(const Item& item) const
{
    return Filter.empty() || ContainsFolded(item.Name, Filter) || ContainsFolded(item.Title, Filter);
}

void ListBox::SetNameOf(NameOf nameOf)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        ReadName = std::move(nameOf);
        // Refresh the cached names before sorting, because the comparison reads them. An empty
        // nameOf turns the names back into the texts.
        for (Item& item : Items) {
            item.Name = NameOfText(item.Text);
            item.Shown = Matches(item);
        }
        // Stable, so entries with the very same text keep their relative order.
        std::stable_sort(Items.begin(), Items.end(), [this](const Item& a, const Item& b) {
            return Before(a.Name, a.Text, b.Name, b.Text);
        });
    }
    Changed();
}

int ListBox::AddString(const std::string& text)
{
    int position;
    {
        std::lock_guard<std::mutex> guard(Lock);
        // The values follow the field order of Item, so a field added there must be added here
        // too. Shown is only a placeholder until the next line, since Matches needs the name in
        // place.
        Item added{text, nullptr, false, {}, {}, nullptr, NameOfText(text), {}, true};
        added.Shown = Matches(added);
        // The upper bound puts a duplicate text after the entries that already have it.
        auto at = std::upper_bound(Items.begin(), Items.end(), added, [this](const Item& a, const Item& item) {
            return Before(a.Name, a.Text, item.Name, item.Text);
        });
        at = Items.insert(at, std::move(added));
        position = static_cast<int>(at - Items.begin());
        // Keeps the caret on the same entry. With the caret at 1, an insertion at 1 moves it to 2;
        // without a caret it is -1, below any position, and stays so.
        if (Caret >= position)
            ++Caret;
    }
    Changed();
    return position;
}

int ListBox::DeleteString(int index)
{
    int left;
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (index < 0 || index >= static_cast<int>(Items.size()))
            return LB_ERR;
        // May drop the last reference to the entry's data, whose destructor then runs under Lock
        // and must not call back into this list. ResetContent has the same rule.
        Items.erase(Items.begin() + index);
        // Counted under Lock, so the result is the count right after this deletion even if another
        // thread adds an entry at once.
        left = static_cast<int>(Items.size());
        // Deleting the caret's entry leaves no caret. Deleting an earlier one shifts it: caret 3
        // becomes 2 when entry 1 goes.
        if (Caret == index)
            Caret = LB_ERR;
        else if (Caret > index)
            --Caret;
    }
    Changed();
    return left;
}

// The filter, the name reader and the caret move count survive, so entries added later are named
// and filtered as before.
void ListBox::ResetContent()
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        Items.clear();
        Caret = LB_ERR;
    }
    Changed();
}

int ListBox::GetCount() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return static_cast<int>(Items.size());
}

std::string ListBox::GetText(int index) const
{
    std::lock_guard<std::mutex> guard(Lock);
    if (index < 0 || index >= static_cast<int>(Items.size()))
        return std::string();
    return Items[index].Text;
}

int ListBox::SetItemData(int index, std::shared_ptr<void> data)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (index < 0 || index >= static_cast<int>(Items.size()))
            return LB_ERR;
        Items[index].Data = std::move(data);
    }
    Changed();
    return 0;
}

std::shared_ptr<void> ListBox::GetItemData(int index) const
{
    std::lock_guard<std::mutex> guard(Lock);
    if (index < 0 || index >= static_cast<int>(Items.size()))
        return nullptr;
    return Items[index].Data;
}

int ListBox::FindText(const std::string& text) const
{
    std::lock_guard<std::mutex> guard(Lock);
    // The order is total (ties of the folded text fall back to the bytes), so
    // an entry with this very text sits where the text would be inserted.
    const std::string name = NameOfText(text);
    auto at = std::lower_bound(Items.begin(), Items.end(), text, [&](const Item& item, const std::string& t) {
        return Before(item.Name, item.Text, name, t);
    });
    // The search stops at the first entry not before text, which may be a different one or the
    // end, so the text itself is compared, case included.
    if (at == Items.end() || at->Text != text)
        return LB_ERR;
    return static_cast<int>(at - Items.begin());
}

// The change runs under Lock, so it must not call locking methods. It must also leave Text and
// Name alone: they decide the order, and nothing is sorted again here.
template <class Change>
int ListBox::ChangeItem(int index, Change change)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (index < 0 || index >= static_cast<int>(Items.size()))
            return LB_ERR;
        change(Items[index]);
    }
    Changed();
    return 0;
}

int ListBox::SetItemDetail(int index, const std::string& detail)
{
    return ChangeItem(index, [&](Item& item) { item.Detail = detail; });
}

std::string ListBox::GetItemDetail(int index) const
{
    std::lock_guard<std::mutex> guard(Lock);
    if (index < 0 || index >= static_cast<int>(Items.size()))
        return std::string();
    return Items[index].Detail;
}

int ListBox::SetItemTooltip(int index, const std::string& tooltip)
{
    return ChangeItem(index, [&](Item& item) { item.Tooltip = tooltip; });
}

std::string ListBox::GetItemTooltip(int index) const
{
    std::lock_guard<std::mutex> guard(Lock);
    if (index < 0 || index >= static_cast<int>(Items.size()))
        return std::string();
    return Items[index].Tooltip;
}

int ListBox::SetItemIcon(int index, std::shared_ptr<const ListIcon> icon)
{
    return ChangeItem(index, [&](Item& item) { item.Icon = std::move(icon); });
}

std::shared_ptr<const ListIcon> ListBox::GetItemIcon(int index) const
{
    std::lock_guard<std::mutex> guard(Lock);
    if (index < 0 || index >= static_cast<int>(Items.size()))
        return nullptr;
    return Items[index].Icon;
}

int ListBox::SetItemTitle(int index, const std::string& title)
{
    return ChangeItem(index, [&](Item& item) {
        item.Title = title;
        // The title counts for the filter but not for the order, so the entry may appear or vanish
        // yet keeps its position.
        item.Shown = Matches(item);
        if (!item.Shown)
            item.Selected = false;
    });
}

std::string ListBox::GetItemTitle(int index) const
{
    std::lock_guard<std::mutex> guard(Lock);
    if (index < 0 || index >= static_cast<int>(Items.size()))
        return std::string();
    return Items[index].Title;
}

void ListBox::SetFilter(const std::string& text)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        Filter = text;
        for (Item& item : Items) {
            item.Shown = Matches(item);
            // One way only: widening the filter later shows the entry again but does not select it
            // again.
            if (!item.Shown)
                item.Selected = false;
        }
    }
    Changed();
}

std::string ListBox::GetFilter() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Filter;
}

bool ListBox::IsShown(int index) const
{
    std::lock_guard<std::mutex> guard(Lock);
    return index >= 0 && index < static_cast<int>(Items.size()) && Items[index].Shown;
}

int ListBox::GetShownCount() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return static_cast<int>(std::count_if(Items.begin(), Items.end(), [](const Item& i) { return i.Shown; }));
}

int ListBox::FindPrefix(const std::string& typed) const
{
    std::lock_guard<std::mutex> guard(Lock);
    if (typed.empty())
        return LB_ERR;
    // A plain scan, since titles are not in sorted order and hidden entries must be passed over. A
    // match by title at position 2 wins over a match by name at 5.
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].Shown && (StartsWithFolded(Items[i].Name, typed) || StartsWithFolded(Items[i].Title, typed)))
            return static_cast<int>(i);
    return LB_ERR;
}

int ListBox::SetCaretIndex(int index)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (index < 0 || index >= static_cast<int>(Items.size()))
            return LB_ERR;
        Caret = index;
        // Counts even when the index is unchanged, so asking for the same entry again is noticed.
        // The shifts in AddString and DeleteString do not count.
        ++Carets;
    }
    Changed();
    return 0;
}

int ListBox::GetCaretIndex() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Caret;
}

uint64_t ListBox::CaretMoves() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Carets;
}

int ListBox::GetSelCount() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return static_cast<int>(std::count_if(Items.begin(), Items.end(), [](const Item& i) { return i.Selected; }));
}

std::vector<int> ListBox::GetSelItems() const
{
    std::lock_guard<std::mutex> guard(Lock);
    std::vector<int> positions;
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].Selected)
            positions.push_back(static_cast<int>(i));
    return positions;
}

bool ListBox::GetSel(int index) const
{
    std::lock_guard<std::mutex> guard(Lock);
    return index >= 0 && index < static_cast<int>(Items.size()) && Items[index].Selected;
}

int ListBox::SetSel(int index, bool select)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        // -1 is also the value of LB_ERR, so a search result must be checked before it is passed
        // here, or it addresses the whole list.
        if (index == -1) {
            for (Item& item : Items)
                item.Selected = select && item.Shown;
        } else if (index < 0 || index >= static_cast<int>(Items.size())) {
            return LB_ERR;
        } else {
            // Selecting a hidden entry succeeds with 0 but leaves it unselected.
            Items[index].Selected = select && Items[index].Shown;
        }
    }
    Changed();
    return 0;
}

void ListBox::SetSelection(const std::vector<int>& positions)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        for (Item& item : Items)
            item.Selected = false;
        // Bad positions are skipped and repeats do no harm: {2, 2, 9} on four shown entries
        // selects entry 2 alone.
        for (int p : positions)
            if (p >= 0 && p < static_cast<int>(Items.size()) && Items[p].Shown)
                Items[p].Selected = true;
    }
    Changed();
}

// The strings are copied, but Data and Icon still point to the same objects as the list's entries.
std::vector<ListBox::Item> ListBox::Snapshot() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Items;
}
