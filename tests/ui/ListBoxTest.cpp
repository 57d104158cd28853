/*
 * Checks a list box that keeps its entries sorted, so an index is only good until the next
 * insertion or deletion. Item data and selection belong to the entry and move with it, and indexes
 * out of range give error values.
 */
#include <gtest/gtest.h>

#include "platform/ui/ListBox.h"

namespace {

ControlTemplate ListTemplate()
{
    ControlTemplate t;
    t.Id = 1002;
    t.Kind = ControlKind::ListBox;
    return t;
}

std::vector<std::string> Texts(const ListBox& list)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list.GetCount(); ++i)
        texts.push_back(list.GetText(i));
    return texts;
}

TEST(ListBox, KeepsEntriesSortedByTextWithoutRegardToCase)
{
    ListBox list(ListTemplate());
    EXPECT_EQ(list.AddString("[4.4 gigs] Harbor"), 0);
    EXPECT_EQ(list.AddString("[10.0 gigs] demo"), 0);  // "1" sorts before "4": text, not number
    // Case is ignored, so apex goes before Harbor; by byte value the capital H would come first.
    EXPECT_EQ(list.AddString("[4.4 gigs] apex"), 1);
    EXPECT_EQ(list.AddString("[9.9 gigs] Zed"), 3);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"[10.0 gigs] demo", "[4.4 gigs] apex", "[4.4 gigs] Harbor",
                                                     "[9.9 gigs] Zed"}));
}

TEST(ListBox, ItemDataAndSelectionFollowTheirEntries)
{
    ListBox list(ListTemplate());
    list.SetItemData(list.AddString("b"), std::make_shared<int>(2));
    list.SetItemData(list.AddString("c"), std::make_shared<int>(3));
    list.SetSel(1);                      // "c"
    // Inserting "a" at 0 moves "c" from index 1 to 2, and its selection and data go along.
    list.SetItemData(list.AddString("a"), std::make_shared<int>(1));
    EXPECT_EQ(*list.GetItemDataAs<int>(0), 1);
    EXPECT_EQ(list.GetSelItems(), std::vector<int>{2});
    // The result is the number of entries left, not an index.
    EXPECT_EQ(list.DeleteString(0), 2);
    EXPECT_EQ(list.GetSelItems(), std::vector<int>{1});
    EXPECT_EQ(*list.GetItemDataAs<int>(1), 3);
    EXPECT_EQ(list.DeleteString(7), LB_ERR);
    EXPECT_EQ(list.GetItemData(7), nullptr);
    EXPECT_EQ(list.GetText(-1), "");
}

TEST(ListBox, ExtendedSelectionAndReset)
{
    ListBox list(ListTemplate());
    for (const char* t : {"a", "b", "c", "d"})
        list.AddString(t);
    list.SetSelection({3, 0, 2});
    EXPECT_EQ(list.GetSelCount(), 3);
    EXPECT_EQ(list.GetSelItems(), (std::vector<int>{0, 2, 3}));
    // Index -1 addresses all entries at once.
    list.SetSel(-1, false);
    EXPECT_EQ(list.GetSelCount(), 0);
    list.SetSel(-1, true);
    EXPECT_EQ(list.GetSelCount(), 4);
    list.ResetContent();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetSelCount(), 0);
}

} // namespace
