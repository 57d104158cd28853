#include "platform/inet/FtpListing.h"

#include <gtest/gtest.h>

namespace {

struct ListCase {
    const char* Line;
    bool Parsed;
    FtpListEntry Entry;
};

class ListLineTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListLineTest, ParsesTheEntry)
{
    const ListCase& c = GetParam();
    auto entry = ParseListLine(c.Line);
    ASSERT_EQ(entry.has_value(), c.Parsed) << c.Line;
    if (c.Parsed) {
        EXPECT_EQ(*entry, c.Entry) << c.Line;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ListLineTest, ::testing::Values(
    // Unix ls -l (proftpd, pyftpdlib, vsftpd, pure-ftpd)
    ListCase{"drwxr-xr-x   2 xbox     root         4096 Dec 22 00:55 Harbor", true, {"Harbor", true, 4096}},
    ListCase{"-rw-r--r--   1 xbox     root            6 Dec 22 00:55 a.xbe", true, {"a.xbe", false, 6}},
    ListCase{"-rw-r--r--    1 1000     1000     8589934592 Jan 02  2020 big.iso", true, {"big.iso", false, 8589934592ull}},
    ListCase{"-rw-r--r--    1 ftp      ftp            10 Jan  2 10:30 two  blanks ", true, {"two  blanks ", false, 10}},
    ListCase{"-rw-r--r--    1 ftp      ftp            10 Jan 02 10:30 [1] x", true, {"[1] x", false, 10}},
    ListCase{"-rw-r--r--    1 ftp      ftp            10 Jan 02 10:30 caf\xe9", true, {"caf\xe9", false, 10}},
    ListCase{"-rw-r--r--    1 owner    10 Jan 02 10:30 no group", true, {"no group", false, 10}},
    ListCase{"lrwxrwxrwx    1 ftp      ftp             4 Jan 02 10:30 link -> target", true, {"link", false, 4}},
    ListCase{"-rw-r--r--    1 may      5        1234 Jan 02 10:30 owner like a date", true, {"owner like a date", false, 1234}},
    ListCase{"drwxr-xr-x   2 xbox     root         4096 Dec 22 00:55 .", true, {".", true, 4096}},
    // dashboard server A: numeric date, unpadded, CRLF stripped earlier
    ListCase{"drwxr-xr-x 1 XBOX XBOX 0 2004-1-9 7:05 Harbor 2", true, {"Harbor 2", true, 0}},
    ListCase{"-rw-r--r-- 1 XBOX XBOX 123456 2004-12-31 23:59 default.xbe", true, {"default.xbe", false, 123456}},
    // dashboard server B: year instead of time
    ListCase{"-rw-r--r-- 1 XBOX XBOX 10 Jan 09 2004 default.xbe", true, {"default.xbe", false, 10}},
    ListCase{"drwxr-xr-x 1 XBOX XBOX 0 Feb 9 2004 media", true, {"media", true, 0}},
    // DOS / IIS
    ListCase{"01-02-04  10:30AM       <DIR>          Harbor", true, {"Harbor", true, 0}},
    ListCase{"12-31-2004  11:59PM              1234 a b.txt", true, {"a b.txt", false, 1234}},
    ListCase{"01-02-04  22:30                    5000000000 big.iso", true, {"big.iso", false, 5000000000ull}},
    // not entries
    ListCase{"total 12", false, {}},
    ListCase{"", false, {}},
    ListCase{"garbage line with words", false, {}},
    ListCase{"-rw-r--r-- 1 ftp ftp 10 Jan 02 10:30", false, {}},
    ListCase{"-rw-r--r-- 1 ftp ftp 99999999999999999999999 Jan 02 10:30 overflow", false, {}}));

TEST(ListingLines, SplitOnLfWithOrWithoutCr)
{
    EXPECT_EQ(SplitListingLines("a\r\nb\nc\r\n\r\n"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(SplitListingLines("no end"), (std::vector<std::string>{"no end"}));
    EXPECT_EQ(SplitListingLines(""), (std::vector<std::string>{}));
}

TEST(MlsdLines, FactsAndNames)
{
    EXPECT_EQ(*ParseMlsdLine("type=file;size=10;modify=20200101000000; a b"), (FtpListEntry{"a b", false, 10}));
    EXPECT_EQ(*ParseMlsdLine("Type=dir;Modify=20200101000000; media"), (FtpListEntry{"media", true, 0}));
    EXPECT_EQ(*ParseMlsdLine("size=8589934592;type=file; big"), (FtpListEntry{"big", false, 8589934592ull}));
    EXPECT_FALSE(ParseMlsdLine("type=cdir;modify=1; /E/Games"));
    EXPECT_TRUE(MlsdLineIsSelfOrParent("type=cdir;modify=1; /E/Games"));
    EXPECT_TRUE(MlsdLineIsSelfOrParent("type=pdir;modify=1; .."));
    // console B: bare names only
    EXPECT_FALSE(ParseMlsdLine("default.xbe"));
    EXPECT_FALSE(MlsdLineIsSelfOrParent("default.xbe"));
    EXPECT_FALSE(ParseMlsdLine("type=file;modify=1; nosize"));
}

TEST(MlsdFeatures, OnlyWithTypeAndSizeFacts)
{
    EXPECT_TRUE(FeaturesOfferMlsdFacts({"211-Features:", " MLST type*;perm*;size*;modify*;", "211 End"}));
    EXPECT_TRUE(FeaturesOfferMlsdFacts({"211-Features:", " MLST modify*;size*;type*;", "211 End"}));
    EXPECT_FALSE(FeaturesOfferMlsdFacts({"211-Features:", " MLSD", " EPRT", "211 End"}));
    EXPECT_FALSE(FeaturesOfferMlsdFacts({"211-Features:", " MLST modify*;type*;", "211 End"}));
    EXPECT_FALSE(FeaturesOfferMlsdFacts({"211-Features:", " MLST filesize*;type*;", "211 End"}));
    EXPECT_FALSE(FeaturesOfferMlsdFacts({"500 FEAT not understood"}));
}

} // namespace
