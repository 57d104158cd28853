/*
 * Feeds text to FtpReplyParser in chosen pieces and checks the replies that come out. The Feed
 * helper appends a piece, takes out the replies that are complete and goes on, so a reply may
 * begin in one piece and end in another. The tests cover where a reply ends, how its code is
 * classed, and the text and sizes that make the parser throw InternetException.
 */
#include "platform/inet/FtpReply.h"
#include "platform/inet/InternetException.h"

#include <gtest/gtest.h>

namespace {

std::vector<FtpReply> Feed(const std::vector<std::string>& pieces)
{
    FtpReplyParser parser;
    std::vector<FtpReply> replies;
    for (const std::string& piece : pieces) {
        parser.Append(piece.data(), piece.size());
        FtpReply reply;
        // One piece can complete several replies or none, so Next is called until it has no more
        // to give. A reply still unfinished after the last piece is left out of the result without
        // an error.
        while (parser.Next(reply))
            replies.push_back(reply);
    }
    return replies;
}

TEST(FtpReplyParser, SingleAndMultiLineRepliesInAnyPieces)
{
    // The first reply takes four lines from two pieces; the indented "230" does not end it. "Pass"
    // and "word" join into one line, and a bare LF ends a line as CR LF does.
    auto replies = Feed({"220-Welcome\r\n220-second line\r\n", "  indented 230 text\r\n220 ready\r\n331 Pass", "word\n230 ok\n"});
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].Code, 220);
    EXPECT_EQ(replies[0].Lines.size(), 4u);
    EXPECT_EQ(replies[0].LastLine(), "220 ready");
    EXPECT_EQ(replies[1].Code, 331);
    EXPECT_EQ(replies[1].LastLine(), "331 Password");
    EXPECT_EQ(replies[2].Code, 230);
    EXPECT_TRUE(replies[2].IsCompletion());
}

TEST(FtpReplyParser, MultiLineEndsOnlyWithItsOwnCode)
{
    // "200 not the end" has the form of a last line but another code, so it counts as text and the
    // reply has four lines.
    auto replies = Feed({"211-Features:\r\n MLST type*;\r\n200 not the end\r\n211 End\r\n"});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Code, 211);
    EXPECT_EQ(replies[0].Lines.size(), 4u);
}

TEST(FtpReplyParser, ClassesOfCodes)
{
    auto replies = Feed({"150 go\r\n226 done\r\n350 more\r\n550 no\r\n421 bye\r\n"});
    ASSERT_EQ(replies.size(), 5u);
    EXPECT_TRUE(replies[0].IsPreliminary());
    EXPECT_TRUE(replies[1].IsCompletion());
    EXPECT_TRUE(replies[2].IsIntermediate());
    EXPECT_TRUE(replies[3].IsRefusal());
    // Codes from 400 and from 500 both count as refusals.
    EXPECT_TRUE(replies[4].IsRefusal());
}

TEST(FtpReplyParser, TextThatIsNoReplyIsAnError)
{
    EXPECT_THROW(Feed({"HTTP/1.1 400 Bad Request\r\n"}), InternetException);
    EXPECT_THROW(Feed({std::string(100000, 'x')}), InternetException);
}

// The bounds of one reply: a line up to MaxLineBytes and a reply up to
// MaxBytes are read; one byte more is an error.
TEST(FtpReplyParser, BoundsOfALineAndOfAReply)
{
    const size_t line = FtpReplyParser::MaxLineBytes;
    // The "220 " in front takes 4 of the bytes, so the argument must be at least 4.
    auto lineOf = [](size_t bytes) { return "220 " + std::string(bytes - 4, 'x'); };
    EXPECT_EQ(Feed({lineOf(line) + "\n"}).size(), 1u);
    EXPECT_EQ(Feed({lineOf(line - 1) + "\r\n"}).size(), 1u) << "the CR counts towards the line";
    EXPECT_THROW(Feed({lineOf(line + 1) + "\n"}), InternetException);
    EXPECT_THROW(Feed({lineOf(line + 1)}), InternetException) << "a line that has not ended yet";

    // 99-byte lines (100 with LF), the last one "220 end".
    auto replyOf = [](size_t middleLines) {
        std::string reply = "220-" + std::string(95, 'y') + "\n";
        for (size_t i = 0; i < middleLines; ++i)
            reply += std::string(99, 'z') + "\n";
        return reply + "220 end\n";
    };
    // With MaxBytes at 65536 this is 655 - 1 = 654: the opening line and 654 middle lines make
    // 65500 bytes, and "220 end" with its LF brings 65508, which fits. Two more lines make 65708,
    // which does not.
    const size_t fits = FtpReplyParser::MaxBytes / 100 - 1;
    auto replies = Feed({replyOf(fits)});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Lines.size(), fits + 2);
    EXPECT_THROW(Feed({replyOf(fits + 2)}), InternetException);
    // The bound is per reply: many replies in a row are fine.
    std::string many;
    for (int i = 0; i < 50; ++i)
        many += replyOf(fits);
    EXPECT_EQ(Feed({many}).size(), 50u);
}

} // namespace
