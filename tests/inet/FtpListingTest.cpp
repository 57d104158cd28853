/*
 * Checks how folder listings become entries, with text alone and no server. Single LIST and MLSD
 * lines go through their own functions, while whole listings go through ListingParser, which takes
 * text in pieces by Append and gives the entries on Finish. The tests hold the parser to the same
 * result wherever the text is cut, and to its limits on line length, entries and bytes. A line
 * that is no entry is skipped, but a listing past a limit throws.
 */
#include "platform/inet/FtpListing.h"
#include "platform/inet/InternetException.h"

#include <gtest/gtest.h>

namespace {

struct ListCase {
    const char* Line;
    bool Parsed;
    // Compared only when Parsed is true; rows that must be refused leave it empty.
    FtpListEntry Entry;
};

class ListLineTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListLineTest, ParsesTheEntry)
{
    const ListCase& c = GetParam();
    auto entry = ParseListLine(c.Line);
    // An ASSERT, because the next check reads the entry and must not run when there is none.
    ASSERT_EQ(entry.has_value(), c.Parsed) << c.Line;
    if (c.Parsed) {
        EXPECT_EQ(*entry, c.Entry) << c.Line;
    }
}

// The rows fix where a name starts and ends. Blanks within and after it are kept, and a link's
// name stops at " -> ", so "a  -> target" gives "a " and a link with no name is refused. In the
// row with owner "may", the words "may 5 1234" look like a date; taking them for one would lose
// the size 1234 and begin the name at "Jan". 8589934592 is 2 to the power 33, which 32 bits would
// turn into 0. A size too large for 64 bits refuses the line.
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
    ListCase{"lrwxrwxrwx    1 ftp      ftp             4 Jan 02 10:30  -> target", false, {}},
    ListCase{"lrwxrwxrwx    1 ftp      ftp             4 Jan 02 10:30 a  -> target", true, {"a ", false, 4}},
    ListCase{"lrwxrwxrwx 1 XBOX XBOX 4 2004-1-9 7:05  -> x", false, {}},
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
    // Empty lines are dropped, and a last line without a line end still counts.
    EXPECT_EQ(SplitListingLines("a\r\nb\nc\r\n\r\n"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(SplitListingLines("no end"), (std::vector<std::string>{"no end"}));
    EXPECT_EQ(SplitListingLines(""), (std::vector<std::string>{}));
}

// Feeds the listing in pieces of the given size; substr shortens the last one. The piece must not
// be 0, or the loop would never move on.
std::vector<FtpListEntry> ParsePieces(const std::string& listing, size_t piece,
                                      ListingParser::Form form = ListingParser::Form::List)
{
    ListingParser parser(form);
    for (size_t at = 0; at < listing.size(); at += piece)
        parser.Append(std::string_view(listing).substr(at, piece));
    return parser.Finish();
}

TEST(ListingParser, SameEntriesInAnyPieces)
{
    // Mixes CRLF and LF, and holds a total line and an empty line that give no entry. The last
    // line has no end, so the parser can only complete it in Finish.
    const std::string listing =
        "total 3\r\n"
        "drwxr-xr-x   2 xbox     root         4096 Dec 22 00:55 Harbor\r\n"
        "\r\n"
        "-rw-r--r--   1 xbox     root            6 Dec 22 00:55 a b.xbe\n"
        "-rw-r--r-- 1 XBOX XBOX 10 Jan 09 2004 no end";
    const std::vector<FtpListEntry> expected{{"Harbor", true, 4096}, {"a b.xbe", false, 6}, {"no end", false, 10}};
    // Pieces of one byte part each CR from its LF and cut every word; the last size hands over
    // everything in one call.
    for (size_t piece : {size_t(1), size_t(2), size_t(7), size_t(64), listing.size()})
        EXPECT_EQ(ParsePieces(listing, piece), expected) << piece;
}

TEST(ListingParser, MlsdLinesWithoutFactsAreNoticed)
{
    ListingParser full(ListingParser::Form::Mlsd);
    full.Append("type=cdir; .\r\ntype=file;size=3; a\r\n");
    EXPECT_EQ(full.Finish(), (std::vector<FtpListEntry>{{"a", false, 3}}));
    // The type=cdir line gives no entry but does have facts, so it must not count as a bare line.
    EXPECT_TRUE(full.EveryLineHadFacts());
    ListingParser bare(ListingParser::Form::Mlsd);
    // The bare name has no line end, so it is complete only after Finish; that is why
    // EveryLineHadFacts is asked afterwards.
    bare.Append("type=file;size=3; a\r\ndefault.xbe");
    EXPECT_EQ(bare.Finish().size(), 1u);
    EXPECT_FALSE(bare.EveryLineHadFacts());
}

// At each bound and one past it.
TEST(ListingParser, Bounds)
{
    const std::string head = "-rw-r--r-- 1 x x 1 Jan 09 2004 ";
    // Pads the name with "p" until the line has exactly the wanted bytes. That number must be at
    // least the length of head and name, or the subtraction wraps round.
    auto lineOf = [&](size_t bytes, size_t n) {
        std::string name = "f" + std::to_string(n);
        return head + name + std::string(bytes - head.size() - name.size(), 'p');
    };
    EXPECT_EQ(ParsePieces(lineOf(ListingParser::MaxLineBytes, 0) + "\n", 1000).size(), 1u);
    // One byte shorter than the line before, so that with its CR it comes to MaxLineBytes again.
    EXPECT_EQ(ParsePieces(lineOf(ListingParser::MaxLineBytes - 1, 0) + "\r\n", 1000).size(), 1u);
    EXPECT_THROW(ParsePieces(lineOf(ListingParser::MaxLineBytes + 1, 0) + "\n", 1000), InternetException);
    // The limit holds without a line end too, so a server that never ends its line cannot make the
    // parser collect without bound.
    EXPECT_THROW(ParsePieces(lineOf(ListingParser::MaxLineBytes + 1, 0), 1000), InternetException);

    std::string entries;
    for (size_t n = 0; n < ListingParser::MaxEntries; ++n)
        entries += head + "f" + std::to_string(n) + "\n";
    // The limit counts entries, not lines: a total line after the last allowed entry is still
    // accepted, while one more entry throws.
    EXPECT_EQ(ParsePieces(entries + "total 1\n", 65536).size(), ListingParser::MaxEntries) << "a line that is no entry";
    EXPECT_THROW(ParsePieces(entries + head + "one more\n", 65536), InternetException);

    // Nothing but line ends gives neither entries nor long lines, so only the byte limit can be
    // met. Exactly MaxBytes passes and one byte more throws.
    std::string bytes(ListingParser::MaxBytes, '\n');
    EXPECT_TRUE(ParsePieces(bytes, 65536).empty());
    try {
        ParsePieces(bytes + "\n", 65536);
        FAIL() << "a listing past the byte bound was read";
    } catch (const InternetException& error) {
        EXPECT_EQ(error.GetErrorMessage(), "The server's folder listing is larger than 16 MiB.");
    }
}

TEST(MlsdLines, FactsAndNames)
{
    // The name is all that follows the blank after the facts, with its own blanks kept. Facts may
    // come in any order, and "Type" counts as "type".
    EXPECT_EQ(*ParseMlsdLine("type=file;size=10;modify=20200101000000; a b"), (FtpListEntry{"a b", false, 10}));
    EXPECT_EQ(*ParseMlsdLine("Type=dir;Modify=20200101000000; media"), (FtpListEntry{"media", true, 0}));
    EXPECT_EQ(*ParseMlsdLine("size=8589934592;type=file; big"), (FtpListEntry{"big", false, 8589934592ull}));
    // The folder itself and its parent are no entries, but they are told apart from lines that
    // could not be read.
    EXPECT_FALSE(ParseMlsdLine("type=cdir;modify=1; /E/Games"));
    EXPECT_TRUE(MlsdLineIsSelfOrParent("type=cdir;modify=1; /E/Games"));
    EXPECT_TRUE(MlsdLineIsSelfOrParent("type=pdir;modify=1; .."));
    // console B: bare names only
    EXPECT_FALSE(ParseMlsdLine("default.xbe"));
    EXPECT_FALSE(MlsdLineIsSelfOrParent("default.xbe"));
    // A file without a size is refused rather than listed with 0; a folder, as above, needs none.
    EXPECT_FALSE(ParseMlsdLine("type=file;modify=1; nosize"));
}

TEST(MlsdFeatures, OnlyWithTypeAndSizeFacts)
{
    EXPECT_TRUE(FeaturesOfferMlsdFacts({"211-Features:", " MLST type*;perm*;size*;modify*;", "211 End"}));
    EXPECT_TRUE(FeaturesOfferMlsdFacts({"211-Features:", " MLST modify*;size*;type*;", "211 End"}));
    EXPECT_FALSE(FeaturesOfferMlsdFacts({"211-Features:", " MLSD", " EPRT", "211 End"}));
    EXPECT_FALSE(FeaturesOfferMlsdFacts({"211-Features:", " MLST modify*;type*;", "211 End"}));
    // "filesize*" ends in "size*", so a search for that text alone would wrongly accept it. Facts
    // have to match whole.
    EXPECT_FALSE(FeaturesOfferMlsdFacts({"211-Features:", " MLST filesize*;type*;", "211 End"}));
    EXPECT_FALSE(FeaturesOfferMlsdFacts({"500 FEAT not understood"}));
}

} // namespace
