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

#include "platform/ui/NaturalOrder.h"

namespace {

TEST(NaturalOrder, NamesAsAPersonReadsThem)
{
    struct Case {
        const char* A;
        const char* B;
        int Order;  // the sign of CompareNatural(A, B)
    };
    const Case cases[] = {
        {"Game 2", "Game 10", -1},   {"Game 10", "Game 9", 1},     {"halo", "Halo", 0},
        {"Halo 2", "halo 2", 0},     {"Game 007", "Game 7", 0},    {"Game 07", "Game 8", -1},
        {"a", "ab", -1},             {"", "a", -1},                {"", "", 0},
        {"x2y", "x2z", -1},          {"x10y", "x9z", 1},           {"Game", "Game 1", -1},
        {"1942", "Aces", -1},        {"Zed", "apex", 1},           {"99999999999999999999", "100000000000000000000", -1},
        {"Game 2a", "Game 2 a", 1},  {"[x]", "x", 1},  // letters fold to capitals, which come before "["
    };
    for (const Case& c : cases) {
        const int order = CompareNatural(c.A, c.B);
        EXPECT_EQ((order > 0) - (order < 0), c.Order) << c.A << " / " << c.B;
        const int reverse = CompareNatural(c.B, c.A);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.Order) << c.B << " / " << c.A;
    }
}

// A list of game entries: "[gigs] name".
void NameByGame(ListBox& list)
{
    list.SetNameOf([](const std::string& text) {
        const size_t bracket = text.find("] ");
        return bracket == std::string::npos ? text : text.substr(bracket + 2);
    });
}

TEST(ListBox, GameEntriesGoByTheirNamesWithNumbersInOrder)
{
    ListBox list(ListTemplate());
    const char* texts[] = {"[10.0 gigs] Tide", "[2.5 gigs] Game 10", "[9.9 gigs] game 9", "[0.1 gigs] Apex",
                           "[4.4 gigs] Game 2", "[1.0 gigs] Game 2"};
    for (const char* t : texts)
        list.AddString(t);
    // By text: "[1" before "[2" before "[9": the size decides, as a string.
    EXPECT_EQ(list.GetText(0), "[0.1 gigs] Apex");
    EXPECT_EQ(list.GetText(1), "[1.0 gigs] Game 2");
    EXPECT_EQ(list.GetText(2), "[10.0 gigs] Tide");

    list.SetNameOf([](const std::string& text) { return text.substr(text.find("] ") + 2); });
    const std::vector<std::string> byName = {"[0.1 gigs] Apex",  "[1.0 gigs] Game 2", "[4.4 gigs] Game 2",
                                             "[9.9 gigs] game 9", "[2.5 gigs] Game 10", "[10.0 gigs] Tide"};
    EXPECT_EQ(Texts(list), byName);
    // New entries go where their names belong, and are found by their text.
    EXPECT_EQ(list.AddString("[3.0 gigs] Game 3"), 3);
    EXPECT_EQ(list.AddString("[0.0 gigs] zulu"), 7);
    for (int i = 0; i < list.GetCount(); ++i)
        EXPECT_EQ(list.FindText(list.GetText(i)), i) << list.GetText(i);
    EXPECT_EQ(list.FindText("[3.0 gigs] game 3"), LB_ERR);
    EXPECT_TRUE(list.Orders("[9.9 gigs] Game 9", "[1.0 gigs] Game 10"));
    EXPECT_FALSE(list.Orders("[1.0 gigs] Game 10", "[9.9 gigs] Game 9"));
}

TEST(ListBox, TypingFindsTheFirstShownGameByNameOrTitle)
{
    ListBox list(ListTemplate());
    NameByGame(list);
    for (const char* t : {"[1.0 gigs] Harbor", "[1.0 gigs] HBX-1", "[1.0 gigs] Jade", "[1.0 gigs] Kite"})
        list.AddString(t);
    list.SetItemTitle(list.FindText("[1.0 gigs] HBX-1"), "Harbor Bay Deluxe");
    list.SetItemTitle(list.FindText("[1.0 gigs] Kite"), "Jolly Kites");
    const std::pair<const char*, const char*> cases[] = {
        {"h", "[1.0 gigs] Harbor"},  {"HARB", "[1.0 gigs] Harbor"}, {"hb", "[1.0 gigs] HBX-1"},
        {"harbor b", "[1.0 gigs] HBX-1"}, {"j", "[1.0 gigs] Jade"},  {"jo", "[1.0 gigs] Kite"},
        {"[", nullptr},              {"x", nullptr},                {"", nullptr},
    };
    for (const auto& [typed, found] : cases) {
        const int at = list.FindPrefix(typed);
        if (found == nullptr)
            EXPECT_EQ(at, LB_ERR) << typed;
        else
            EXPECT_EQ(list.GetText(at), found) << typed;
    }
    list.SetFilter("kite");
    EXPECT_EQ(list.GetText(list.FindPrefix("j")), "[1.0 gigs] Kite") << "Jade is filtered out";
}

TEST(ListBox, TheFilterShowsNameOrTitleMatchesAndHiddenEntriesAreNeverSelected)
{
    ListBox list(ListTemplate());
    NameByGame(list);
    for (const char* t : {"[1.0 gigs] Harbor", "[1.0 gigs] HBX-1", "[1.0 gigs] Jade", "[1.0 gigs] Kite"})
        list.AddString(t);
    list.SetItemTitle(1, "Harbor Bay Deluxe");
    list.SetSel(-1, true);
    list.SetCaretIndex(2);
    list.SetFilter("BOR");
    EXPECT_EQ(list.GetShownCount(), 2);
    EXPECT_TRUE(list.IsShown(0));
    EXPECT_TRUE(list.IsShown(1));
    EXPECT_FALSE(list.IsShown(2));
    EXPECT_EQ(list.GetSelItems(), (std::vector<int>{0, 1}));
    list.SetSel(-1, true);
    list.SetSelection({0, 2, 3});
    EXPECT_EQ(list.GetSelItems(), std::vector<int>{0});
    EXPECT_EQ(list.SetSel(3), 0);
    EXPECT_FALSE(list.GetSel(3));

    // New entries and titles read later meet the filter too.
    list.AddString("[1.0 gigs] Arbor");
    EXPECT_TRUE(list.IsShown(0));
    EXPECT_EQ(list.GetCaretIndex(), 3) << "the caret moves with its entry";
    const int kite = list.FindText("[1.0 gigs] Kite");
    EXPECT_FALSE(list.IsShown(kite));
    list.SetItemTitle(kite, "Harbor Kites");
    EXPECT_TRUE(list.IsShown(kite));
    list.SetSel(kite);
    list.SetItemTitle(kite, "Kites");
    EXPECT_FALSE(list.IsShown(kite));
    EXPECT_FALSE(list.GetSel(kite));

    list.SetFilter("");
    EXPECT_EQ(list.GetShownCount(), list.GetCount());
    EXPECT_EQ(list.GetFilter(), "");
}

} // namespace
