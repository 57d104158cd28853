/*
 * Checks how FTP folder listings are turned into entries, without a server or a connection. Tables
 * of sample lines drive two parameterised tests: one hands a line to ParseListLine, the other
 * streams it through ListingParser and also checks that both agree. The plain tests after them
 * cover what tables cannot: text cut into pieces, size and entry bounds, the report on unreadable
 * lines, and the MLSD helpers. A parser is used in one order throughout: construct it for a form,
 * Append text, call Finish once, and only then ask Unreadable or EveryLineHadFacts.
 */
#include "platform/inet/FtpListing.h"
#include "platform/inet/InternetException.h"

#include <gtest/gtest.h>

namespace {

// Entry counts only when Parsed is true; refused lines leave it as {}.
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
    // A fatal check, since the next step dereferences the optional, which must not happen when a
    // line that should parse came back empty.
    ASSERT_EQ(entry.has_value(), c.Parsed) << c.Line;
    if (c.Parsed) {
        EXPECT_EQ(*entry, c.Entry) << c.Line;
    }
}

// The name begins one blank after the date and keeps further blanks, inside or at its end. A
// link's name stops before " -> ", so "a  -> target" gives "a " and a link with nothing before the
// arrow is no entry. In the row with owner "may" and group 5, "1 may 5 1234" could pass for size 1
// and a date in the year 1234; the row demands size 1234 and the later date. Folders keep the size
// a Unix line prints, while DOS folders, which print none, get 0.
INSTANTIATE_TEST_SUITE_P(Forms, ListLineTest, ::testing::Values(
    // Unix ls -l (proftpd, pyftpdlib, vsftpd, pure-ftpd)
    ListCase{"drwxr-xr-x   2 xbox     root         4096 Dec 22 00:55 Harbor", true, {"Harbor", true, 4096, "Dec 22 00:55"}},
    ListCase{"-rw-r--r--   1 xbox     root            6 Dec 22 00:55 a.xbe", true, {"a.xbe", false, 6, "Dec 22 00:55"}},
    ListCase{"-rw-r--r--    1 1000     1000     8589934592 Jan 02  2020 big.iso", true, {"big.iso", false, 8589934592ull, "Jan 02  2020"}},
    ListCase{"-rw-r--r--    1 ftp      ftp            10 Jan  2 10:30 two  blanks ", true, {"two  blanks ", false, 10, "Jan  2 10:30"}},
    ListCase{"-rw-r--r--    1 ftp      ftp            10 Jan 02 10:30 [1] x", true, {"[1] x", false, 10, "Jan 02 10:30"}},
    ListCase{"-rw-r--r--    1 ftp      ftp            10 Jan 02 10:30 caf\xe9", true, {"caf\xe9", false, 10, "Jan 02 10:30"}},
    ListCase{"-rw-r--r--    1 owner    10 Jan 02 10:30 no group", true, {"no group", false, 10, "Jan 02 10:30"}},
    ListCase{"lrwxrwxrwx    1 ftp      ftp             4 Jan 02 10:30 link -> target", true, {"link", false, 4, "Jan 02 10:30"}},
    ListCase{"lrwxrwxrwx    1 ftp      ftp             4 Jan 02 10:30  -> target", false, {}},
    ListCase{"lrwxrwxrwx    1 ftp      ftp             4 Jan 02 10:30 a  -> target", true, {"a ", false, 4, "Jan 02 10:30"}},
    ListCase{"lrwxrwxrwx 1 XBOX XBOX 4 2004-1-9 7:05  -> x", false, {}},
    ListCase{"-rw-r--r--    1 may      5        1234 Jan 02 10:30 owner like a date", true, {"owner like a date", false, 1234, "Jan 02 10:30"}},
    ListCase{"drwxr-xr-x   2 xbox     root         4096 Dec 22 00:55 .", true, {".", true, 4096, "Dec 22 00:55"}},
    // dashboard server A: numeric date, unpadded, CRLF stripped earlier
    ListCase{"drwxr-xr-x 1 XBOX XBOX 0 2004-1-9 7:05 Harbor 2", true, {"Harbor 2", true, 0, "2004-1-9 7:05"}},
    ListCase{"-rw-r--r-- 1 XBOX XBOX 123456 2004-12-31 23:59 default.xbe", true, {"default.xbe", false, 123456, "2004-12-31 23:59"}},
    // dashboard server B: year instead of time
    ListCase{"-rw-r--r-- 1 XBOX XBOX 10 Jan 09 2004 default.xbe", true, {"default.xbe", false, 10, "Jan 09 2004"}},
    ListCase{"drwxr-xr-x 1 XBOX XBOX 0 Feb 9 2004 media", true, {"media", true, 0, "Feb 9 2004"}},
    // DOS / IIS
    ListCase{"01-02-04  10:30AM       <DIR>          Harbor", true, {"Harbor", true, 0, "01-02-04  10:30AM"}},
    ListCase{"12-31-2004  11:59PM              1234 a b.txt", true, {"a b.txt", false, 1234, "12-31-2004  11:59PM"}},
    ListCase{"01-02-04  22:30                    5000000000 big.iso", true, {"big.iso", false, 5000000000ull, "01-02-04  22:30"}},
    // not entries
    ListCase{"total 12", false, {}},
    ListCase{"", false, {}},
    ListCase{"garbage line with words", false, {}},
    ListCase{"-rw-r--r-- 1 ftp ftp 10 Jan 02 10:30", false, {}},
    ListCase{"-rw-r--r-- 1 ftp ftp 99999999999999999999999 Jan 02 10:30 overflow", false, {}}));

// How a listing reads each line: an entry, a line that holds none ("total
// N", nothing for a name), or a line that cannot be read, which makes the
// listing incomplete. Sizes: a negative signed 32-bit print is the number +
// 2^32; past 2^53 a figure is no size.
enum class LineRead { Entry, NoEntry, Unreadable };

// Entry matters only when Read is Entry. Form stands last with a default, so that only the MLSD
// rows have to name it.
struct ListingLineCase {
    const char* Line;
    LineRead Read;
    FtpListEntry Entry;
    ListingParser::Form Form = ListingParser::Form::List;
};

class ListingLineTest : public ::testing::TestWithParam<ListingLineCase> {};

// Puts one line through a parser of its own and checks both outputs together: a line yields an
// entry, raises the unreadable count, or does neither. Checking just the entries would not tell
// NoEntry from Unreadable, as both leave the list empty.
TEST_P(ListingLineTest, ReadsTheLineOrCountsItUnreadable)
{
    const ListingLineCase& c = GetParam();
    ListingParser parser(c.Form);
    // The line end added here must not show up in the name or in the kept unreadable line, which
    // are compared without it.
    parser.Append(std::string(c.Line) + "\r\n");
    std::vector<FtpListEntry> entries = parser.Finish();
    for (FtpListEntry& entry : entries)
        entry.Date.clear();  // the table above reads the dates
    const UnreadableLines& unreadable = parser.Unreadable();
    // The whole list is compared, so a second entry made from the same line fails too.
    EXPECT_EQ(entries, c.Read == LineRead::Entry ? std::vector<FtpListEntry>{c.Entry} : std::vector<FtpListEntry>{})
        << c.Line;
    EXPECT_EQ(unreadable.Count, c.Read == LineRead::Unreadable ? 1u : 0u) << c.Line;
    if (c.Read == LineRead::Unreadable) {
        // Comparing with the raw line works because the unreadable rows are short and printable;
        // longer lines are cut and control characters replaced before they are kept.
        EXPECT_EQ(unreadable.Shown, std::vector<std::string>{c.Line});
    }
    // A line on its own reads the same.
    if (c.Form == ListingParser::Form::List) {
        // ParseListLine knows only the List form and returns just an entry or nothing, so NoEntry
        // and Unreadable look alike here.
        auto entry = ParseListLine(c.Line);
        EXPECT_EQ(entry.has_value(), c.Read == LineRead::Entry) << c.Line;
    }
}

// The first factor is unsigned 64-bit, which keeps 3 * GiB and 4 * GiB - 1 from being worked out
// in 32 bits.
constexpr uint64_t GiB = 1024ull * 1024 * 1024;

// For a negative figure, -1073741824 + 4294967296 = 3221225472, which is 3 GiB, and -1 becomes
// 4294967295. Accepted negatives run from -2147483648 to -1; "-0" and a lone "-" are unreadable. A
// positive figure is not wrapped: 4294970296, which is 2^32 + 3000, stays as it is. 2^64 - 1 would
// fit the 64-bit field but is still refused, as it lies past 2^53.
INSTANTIATE_TEST_SUITE_P(Sizes, ListingLineTest, ::testing::Values(
    // one dashboard's signed 32-bit sizes, in every form that prints a size
    ListingLineCase{"-rw-r--r-- 1 XBOX XBOX -1073741824 Jan 09 2004 Game.1.iso", LineRead::Entry, {"Game.1.iso", false, 3 * GiB}},
    ListingLineCase{"-rw-r--r-- 1 XBOX XBOX -2147483648 2004-1-9 7:05 two.iso", LineRead::Entry, {"two.iso", false, 2 * GiB}},
    ListingLineCase{"-rw-r--r-- 1 XBOX XBOX -1 Jan 09 2004 top.iso", LineRead::Entry, {"top.iso", false, 4 * GiB - 1}},
    ListingLineCase{"01-02-04  22:30       -1073741824 dos.iso", LineRead::Entry, {"dos.iso", false, 3 * GiB}},
    ListingLineCase{"-rw-r--r-- 1 XBOX XBOX 2147483647 Jan 09 2004 below.iso", LineRead::Entry, {"below.iso", false, 2 * GiB - 1}},
    // past the signed 32-bit range, or no number
    ListingLineCase{"-rw-r--r-- 1 XBOX XBOX -2147483649 Jan 09 2004 low.iso", LineRead::Unreadable, {}},
    ListingLineCase{"-rw-r--r-- 1 XBOX XBOX -0 Jan 09 2004 zero.iso", LineRead::Unreadable, {}},
    ListingLineCase{"-rw-r--r-- 1 XBOX XBOX - Jan 09 2004 dash.iso", LineRead::Unreadable, {}},
    // the bound: 2^53 is a size, one more is none
    ListingLineCase{"-rw-r--r-- 1 x x 9007199254740992 Jan 09 2004 edge", LineRead::Entry, {"edge", false, 9007199254740992ull}},
    ListingLineCase{"-rw-r--r-- 1 x x 9007199254740993 Jan 09 2004 past", LineRead::Unreadable, {}},
    ListingLineCase{"-rw-r--r-- 1 x x 9223372036854775808 Jan 09 2004 half", LineRead::Unreadable, {}},
    ListingLineCase{"-rw-r--r-- 1 x x 18446744073709551615 Jan 09 2004 all", LineRead::Unreadable, {}},
    ListingLineCase{"12-31-2004  11:59PM  18446744073709551615 all", LineRead::Unreadable, {}},
    ListingLineCase{"-rw-r--r-- 1 x x 4294970296 Jan 09 2004 plausible", LineRead::Entry, {"plausible", false, 4294970296ull}},
    ListingLineCase{"type=file;size=18446744073709551615; all", LineRead::Unreadable, {}, ListingParser::Form::Mlsd},
    ListingLineCase{"type=file;size=9007199254740992; edge", LineRead::Entry, {"edge", false, 9007199254740992ull},
                    ListingParser::Form::Mlsd}));

// One blank decides between two of these results: a line that ends right after the time is
// unreadable, while one with a blank after the time and no name behind it is a line without an
// entry. The folder itself and its parent also differ by form: MLSD marks them by type and they
// give no entry, whereas "." and ".." in a List line come out as ordinary folders.
INSTANTIATE_TEST_SUITE_P(Forms, ListingLineTest, ::testing::Values(
    // unknown forms
    ListingLineCase{"-rw-r--r-- 1 XBOX XBOX 5 9.1.2004 7:05 dotted.bin", LineRead::Unreadable, {}},
    ListingLineCase{"-rw-r--r-- 1 XBOX XBOX 5 2004/01/09 7:05 slashed.bin", LineRead::Unreadable, {}},
    ListingLineCase{"-rw-r--r-- 1 XBOX XBOX 5 Foo 09 2004 month.bin", LineRead::Unreadable, {}},
    ListingLineCase{"garbage line with words", LineRead::Unreadable, {}},
    ListingLineCase{"-rw-r--r-- 1 ftp ftp 10 Jan 02 10:30", LineRead::Unreadable, {}},
    ListingLineCase{"default.xbe", LineRead::Unreadable, {}, ListingParser::Form::Mlsd},
    // lines that hold no entry
    ListingLineCase{"total 12", LineRead::NoEntry, {}},
    ListingLineCase{"   ", LineRead::NoEntry, {}},
    ListingLineCase{"drwxr-xr-x 1 xbox xbox 0 Jan 09 07:05 ", LineRead::NoEntry, {}},
    ListingLineCase{"lrwxrwxrwx    1 ftp      ftp             4 Jan 02 10:30  -> target", LineRead::NoEntry, {}},
    ListingLineCase{"type=cdir;modify=1; /E/Games", LineRead::NoEntry, {}, ListingParser::Form::Mlsd},
    ListingLineCase{"type=pdir;modify=1; ..", LineRead::NoEntry, {}, ListingParser::Form::Mlsd},
    // the folder itself and its parent are entries (left out by the finder)
    ListingLineCase{"drwxr-xr-x   2 xbox     root         4096 Dec 22 00:55 .", LineRead::Entry, {".", true, 4096}},
    ListingLineCase{"drwxr-xr-x   2 xbox     root         4096 Dec 22 00:55 ..", LineRead::Entry, {"..", true, 4096}}));

// What a listing keeps of its unreadable lines: all of them counted, the
// first few shown, each cut and with control characters as "?"; the text
// names them.
TEST(ListingParser, UnreadableLinesAreCountedCutAndPrintable)
{
    // 204 bytes, meant to be longer than ShownBytes so that the cut below takes place.
    const std::string longLine = "odd " + std::string(200, 'z');
    ListingParser parser(ListingParser::Form::List);
    // The literal is split after \x07 because a hex escape takes every hex digit that follows:
    // unsplit, the "a" of "and" would become part of the character. The last line has no line end,
    // so it is complete only once Finish is called.
    parser.Append("total 3\r\n"
                  "-rw-r--r-- 1 x x 10 Jan 09 2004 good\r\n"
                  "bell\x07" "and\x7f\r\n" + longLine + "\n"
                  "third\r\nfourth\r\nfifth");
    EXPECT_EQ(parser.Finish(), (std::vector<FtpListEntry>{{"good", false, 10}}));
    const UnreadableLines& lines = parser.Unreadable();
    // The five are the bell line, the long line, "third", "fourth" and "fifth"; "total 3" and the
    // good entry are not counted.
    EXPECT_EQ(lines.Count, 5u);
    // Fatal, because the checks below index Shown up to 2.
    ASSERT_EQ(lines.Shown.size(), UnreadableLines::KeptLines);
    EXPECT_EQ(lines.Shown[0], "bell?and?");
    // The three dots count towards the limit: the kept text is ShownBytes long with them, not
    // three bytes longer.
    EXPECT_EQ(lines.Shown[1], longLine.substr(0, UnreadableLines::ShownBytes - 3) + "...");
    EXPECT_EQ(lines.Shown[2], "third");
    // Count goes on past the lines kept, and the text gives the difference: 5 counted less 3 shown
    // is "2 more".
    EXPECT_EQ(UnreadableLinesText(lines),
              "5 lines that could not be read: \"bell?and?\", \"" + lines.Shown[1] + "\", \"third\" and 2 more");

    // With every line shown, the text has no "more" part; one line takes the singular, and two are
    // joined by "and" without a comma.
    UnreadableLines one;
    one.Add("x");
    EXPECT_EQ(UnreadableLinesText(one), "1 line that could not be read: \"x\"");
    UnreadableLines two;
    two.Add("x");
    two.Add("y");
    EXPECT_EQ(UnreadableLinesText(two), "2 lines that could not be read: \"x\" and \"y\"");
}

// The flag tells a sum that was held at the top from one that just reaches it: UINT64_MAX - 1 plus
// 1 fits exactly and leaves it false, while plus 2 would wrap to 0 and so gives UINT64_MAX and
// sets it.
TEST(ListedSizes, SumsStopAtTheTopInsteadOfWrapping)
{
    bool saturated = false;
    EXPECT_EQ(AddSizes(3, 4, saturated), 7u);
    EXPECT_FALSE(saturated);
    EXPECT_EQ(AddSizes(UINT64_MAX - 1, 1, saturated), UINT64_MAX);
    EXPECT_FALSE(saturated);
    EXPECT_EQ(AddSizes(UINT64_MAX - 1, 2, saturated), UINT64_MAX);
    EXPECT_TRUE(saturated);
}

// Empty lines are dropped, so the final "\r\n\r\n" adds nothing after "c", and a last line without
// a line end is still returned.
TEST(ListingLines, SplitOnLfWithOrWithoutCr)
{
    EXPECT_EQ(SplitListingLines("a\r\nb\nc\r\n\r\n"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(SplitListingLines("no end"), (std::vector<std::string>{"no end"}));
    EXPECT_EQ(SplitListingLines(""), (std::vector<std::string>{}));
}

// Feeds the listing in slices of the given size, the last one shorter if need be, and returns what
// Finish gives. The piece must not be 0, or the loop would never move on. Exceptions from Append
// or Finish go through to the caller, which the bounds test relies on.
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
    // Mixes CRLF, bare LF, an empty line and an unfinished last line, so that small pieces cut at
    // each kind of line end.
    const std::string listing =
        "total 3\r\n"
        "drwxr-xr-x   2 xbox     root         4096 Dec 22 00:55 Harbor\r\n"
        "\r\n"
        "-rw-r--r--   1 xbox     root            6 Dec 22 00:55 a b.xbe\n"
        "-rw-r--r-- 1 XBOX XBOX 10 Jan 09 2004 no end";
    const std::vector<FtpListEntry> expected{{"Harbor", true, 4096}, {"a b.xbe", false, 6}, {"no end", false, 10}};
    // Pieces of one byte part each CR from its LF and spread each name over many calls; the last
    // size hands over everything at once.
    for (size_t piece : {size_t(1), size_t(2), size_t(7), size_t(64), listing.size()})
        EXPECT_EQ(ParsePieces(listing, piece), expected) << piece;
}

TEST(ListingParser, MlsdLinesWithoutFactsAreNoticed)
{
    ListingParser full(ListingParser::Form::Mlsd);
    // The "type=cdir" line gives no entry, yet it has facts, so it must not clear the flag.
    full.Append("type=cdir; .\r\ntype=file;size=3; a\r\n");
    EXPECT_EQ(full.Finish(), (std::vector<FtpListEntry>{{"a", false, 3}}));
    EXPECT_TRUE(full.EveryLineHadFacts());
    ListingParser bare(ListingParser::Form::Mlsd);
    // The bare name comes last and without a line end, so it has to be noticed in Finish as well.
    // The entry before it is kept; only the flag tells that the listing was not proper MLSD
    // throughout.
    bare.Append("type=file;size=3; a\r\ndefault.xbe");
    EXPECT_EQ(bare.Finish().size(), 1u);
    EXPECT_FALSE(bare.EveryLineHadFacts());
}

// At each bound and one past it.
TEST(ListingParser, Bounds)
{
    // A complete List line up to the name, so that whatever is appended becomes the name.
    const std::string head = "-rw-r--r-- 1 x x 1 Jan 09 2004 ";
    // Builds a readable line of exactly the given length by filling up the name with "p". The
    // length must be at least that of the head and the short name together, as the subtraction is
    // unsigned.
    auto lineOf = [&](size_t bytes, size_t n) {
        std::string name = "f" + std::to_string(n);
        return head + name + std::string(bytes - head.size() - name.size(), 'p');
    };
    // The LF is not part of the line's length: a line of MaxLineBytes followed by LF is still
    // read.
    EXPECT_EQ(ParsePieces(lineOf(ListingParser::MaxLineBytes, 0) + "\n", 1000).size(), 1u);
    // One byte less leaves room for the CR, which brings the line to the bound before its LF.
    EXPECT_EQ(ParsePieces(lineOf(ListingParser::MaxLineBytes - 1, 0) + "\r\n", 1000).size(), 1u);
    EXPECT_THROW(ParsePieces(lineOf(ListingParser::MaxLineBytes + 1, 0) + "\n", 1000), InternetException);
    // Without any line end the long line is refused as well, so text that never ends a line cannot
    // pile up past the bound.
    EXPECT_THROW(ParsePieces(lineOf(ListingParser::MaxLineBytes + 1, 0), 1000), InternetException);

    std::string entries;
    for (size_t n = 0; n < ListingParser::MaxEntries; ++n)
        entries += head + "f" + std::to_string(n) + "\n";
    // The bound is on entries, not lines: with the list full, a "total" line is still accepted,
    // but one more entry throws.
    EXPECT_EQ(ParsePieces(entries + "total 1\n", 65536).size(), ListingParser::MaxEntries) << "a line that is no entry";
    EXPECT_THROW(ParsePieces(entries + head + "one more\n", 65536), InternetException);

    // Nothing but line ends, so neither the line bound nor the entry bound can be met first and
    // the byte bound is tested alone.
    std::string bytes(ListingParser::MaxBytes, '\n');
    EXPECT_TRUE(ParsePieces(bytes, 65536).empty());
    try {
        ParsePieces(bytes + "\n", 65536);
        FAIL() << "a listing past the byte bound was read";
    } catch (const InternetException& error) {
        EXPECT_EQ(error.GetErrorMessage(), "The server's folder listing is larger than 16 MiB.");
    }
}

// Fact names match in either case and in any order, and the name is all that follows the blank
// after the facts, with its own blanks kept. A folder may lack a size and gets 0; a file without
// one is refused.
TEST(MlsdLines, FactsAndNames)
{
    EXPECT_EQ(*ParseMlsdLine("type=file;size=10;modify=20200101000000; a b"), (FtpListEntry{"a b", false, 10, "20200101000000"}));
    EXPECT_EQ(*ParseMlsdLine("Type=dir;Modify=20200101000000; media"), (FtpListEntry{"media", true, 0, "20200101000000"}));
    EXPECT_EQ(*ParseMlsdLine("size=8589934592;type=file; big"), (FtpListEntry{"big", false, 8589934592ull}));
    // An empty result alone does not say why: it is the same for the folder's own line and for a
    // bare name. MlsdLineIsSelfOrParent tells the two apart.
    EXPECT_FALSE(ParseMlsdLine("type=cdir;modify=1; /E/Games"));
    EXPECT_TRUE(MlsdLineIsSelfOrParent("type=cdir;modify=1; /E/Games"));
    EXPECT_TRUE(MlsdLineIsSelfOrParent("type=pdir;modify=1; .."));
    // console B: bare names only
    EXPECT_FALSE(ParseMlsdLine("default.xbe"));
    EXPECT_FALSE(MlsdLineIsSelfOrParent("default.xbe"));
    EXPECT_FALSE(ParseMlsdLine("type=file;modify=1; nosize"));
}

// Both facts must stand in the MLST line, in any order. They are matched as whole names, so
// "filesize" does not pass for "size", and a line that merely says MLSD is not enough.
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
