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
    list.SetItemData(list.AddString("a"), std::make_shared<int>(1));
    EXPECT_EQ(*list.GetItemDataAs<int>(0), 1);
    EXPECT_EQ(list.GetSelItems(), std::vector<int>{2});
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
    list.SetSel(-1, false);
    EXPECT_EQ(list.GetSelCount(), 0);
    list.SetSel(-1, true);
    EXPECT_EQ(list.GetSelCount(), 4);
    list.ResetContent();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetSelCount(), 0);
}

} // namespace

namespace {

struct Look {
    std::string Detail, Tooltip;
    const ListIcon* Icon;
    bool operator==(const Look&) const = default;
};

std::vector<Look> Looks(const ListBox& list)
{
    std::vector<Look> looks;
    for (int i = 0; i < list.GetCount(); ++i)
        looks.push_back(Look{list.GetItemDetail(i), list.GetItemTooltip(i), list.GetItemIcon(i).get()});
    return looks;
}

std::shared_ptr<const ListIcon> Icon(uint8_t shade)
{
    auto icon = std::make_shared<ListIcon>();
    icon->Width = icon->Height = 1;
    icon->Bytes = {shade, shade, shade, 255};
    return icon;
}

} // namespace

TEST(ListBox, DetailTooltipAndIconStayWithTheirEntry)
{
    ListBox list(ListTemplate());
    const auto harbor = Icon(1), apex = Icon(2);
    int at = list.AddString("[4.4 gigs] Harbor");
    EXPECT_EQ(list.SetItemDetail(at, "Harbor Bay (MS-004)"), 0);
    EXPECT_EQ(list.SetItemTooltip(at, "Harbor\n4500000000 bytes"), 0);
    EXPECT_EQ(list.SetItemIcon(at, harbor), 0);
    list.AddString("[9.9 gigs] Zed");                // after it: no look
    at = list.AddString("[4.4 gigs] apex");         // before it: Harbor moves down
    list.SetItemIcon(at, apex);
    list.AddString("[10.0 gigs] demo");             // first
    EXPECT_EQ(Looks(list), (std::vector<Look>{{"", "", nullptr},
                                              {"", "", apex.get()},
                                              {"Harbor Bay (MS-004)", "Harbor\n4500000000 bytes", harbor.get()},
                                              {"", "", nullptr}}));
    // Snapshots carry them too, and share the icon.
    EXPECT_EQ(list.Snapshot()[2].Icon, harbor);
    EXPECT_EQ(list.Snapshot()[2].Detail, "Harbor Bay (MS-004)");

    // A deleted entry takes its look along; a new entry of the same text
    // starts bare.
    list.DeleteString(1);
    EXPECT_EQ(Looks(list), (std::vector<Look>{{"", "", nullptr},
                                              {"Harbor Bay (MS-004)", "Harbor\n4500000000 bytes", harbor.get()},
                                              {"", "", nullptr}}));
    list.AddString("[4.4 gigs] apex");
    EXPECT_EQ(list.GetItemIcon(1), nullptr);
    list.SetItemIcon(2, nullptr);                   // taken away
    EXPECT_EQ(list.GetItemIcon(2), nullptr);
    EXPECT_EQ(list.GetItemDetail(2), "Harbor Bay (MS-004)");

    list.ResetContent();
    list.AddString("[4.4 gigs] Harbor");
    EXPECT_EQ(Looks(list), (std::vector<Look>{{"", "", nullptr}}));

    // Bad positions change nothing.
    EXPECT_EQ(list.SetItemDetail(1, "x"), LB_ERR);
    EXPECT_EQ(list.SetItemTooltip(-1, "x"), LB_ERR);
    EXPECT_EQ(list.SetItemIcon(5, harbor), LB_ERR);
    EXPECT_EQ(list.GetItemDetail(1), "");
    EXPECT_EQ(list.GetItemTooltip(-1), "");
    EXPECT_EQ(list.GetItemIcon(5), nullptr);
}

TEST(ListBox, FindTextFindsOnlyTheVeryText)
{
    ListBox list(ListTemplate());
    for (const char* t : {"[1.0 gigs] Harbor", "[1.0 gigs] harbor", "[1.0 gigs] Harbor Bay", "[1.0 gigs] A", "b"})
        list.AddString(t);
    const std::pair<const char*, const char*> cases[] = {
        {"[1.0 gigs] Harbor", "[1.0 gigs] Harbor"}, {"[1.0 gigs] harbor", "[1.0 gigs] harbor"},
        {"[1.0 gigs] Harbor Bay", "[1.0 gigs] Harbor Bay"}, {"b", "b"}, {"[1.0 gigs] A", "[1.0 gigs] A"},
        {"[1.0 gigs] HARBOR", nullptr}, {"[1.0 gigs] Harb", nullptr}, {"B", nullptr}, {"", nullptr}, {"c", nullptr},
    };
    for (const auto& [text, found] : cases) {
        const int at = list.FindText(text);
        if (found == nullptr)
            EXPECT_EQ(at, LB_ERR) << text;
        else
            EXPECT_EQ(list.GetText(at), found) << text;
    }
    ListBox empty(ListTemplate());
    EXPECT_EQ(empty.FindText("b"), LB_ERR);
}
