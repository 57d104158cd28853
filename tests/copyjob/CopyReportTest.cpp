/*
 * Pins the wording of the copy report and the limits on names shown in it. The reports are filled
 * in by hand and need no server, and most results are compared as whole strings, so a change to a
 * text or limit has to be made here too. The later tests cover which entry names are accepted and
 * how names appear in messages.
 */
#include "copyjob/CopyReport.h"

#include <gtest/gtest.h>

namespace {

CopyReport WithProblems(std::size_t count)
{
    CopyReport report;
    report.Connected = true;
    for (std::size_t i = 0; i < count; ++i)
        report.Problems.push_back({"Harbor", "f" + std::to_string(i), "line " + std::to_string(i)});
    return report;
}

// Both ends are included: Lines(0, 19) gives twenty lines, with a line break between them but none
// at the end.
std::string Lines(std::size_t first, std::size_t last)
{
    std::string text;
    for (std::size_t i = first; i <= last; ++i)
        text += (text.empty() ? "" : "\n") + std::string("line ") + std::to_string(i);
    return text;
}

TEST(CopyReportMessage, OneMessageListsUpToTwentyProblems)
{
    // Twenty problems are still listed in full; from 21 on, the rest is only counted, as in 150 -
    // 20 = 130.
    struct Case {
        std::size_t Problems;
        std::string Message;
    } const cases[] = {
        {0, ""},
        {1, "line 0"},
        {20, Lines(0, 19)},
        {21, Lines(0, 19) + "\nand 1 more"},
        {150, Lines(0, 19) + "\nand 130 more"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReportMessage(WithProblems(c.Problems)), c.Message) << c.Problems;
}

TEST(CopyReportMessage, TheConnectionLossComesFirstWithItsCount)
{
    CopyReport report = WithProblems(2);
    report.Lost = ConnectionLoss{"Harbor", "The connection was reset.", 3, 7};
    EXPECT_EQ(ReportMessage(report),
              "Copying Harbor: the connection to the Xbox was lost: The connection was reset. (3 of 7 files arrived)\n"
              "line 0\nline 1");
    EXPECT_FALSE(report.AllArrived());
}

TEST(CopyReportMessage, NamesAreCutTo120Characters)
{
    const std::string name(300, 'n');
    EXPECT_EQ(CutName(name).size(), 120u);
    // The dots count towards the limit: 117 characters of the name and three dots make 120.
    EXPECT_EQ(CutName(name).substr(117), "...");
    EXPECT_EQ(CutName(std::string(120, 'n')), std::string(120, 'n'));
    ConnectionLoss loss{name, "reset", 0, 1};
    // An uncut name of 300 would contain this run of 121.
    EXPECT_EQ(ConnectionLossText(loss).find(std::string(121, 'n')), std::string::npos);
}

} // namespace

namespace {

TEST(EntryNames, OnlyNamesOfOneEntryInsideTheFolderAreSafe)
{
    // The length 5 keeps the zero byte in the name; without it the string would end at "nul".
    struct Case {
        std::string Name;
        bool Safe;
    } const cases[] = {
        {"Harbor", true},           {"Harbor 2 (caf\xe9) [PAL]", true}, {".hidden", true},
        {"...", true},              {std::string(255, 'n'), true},      {"", false},
        {".", false},               {"..", false},                      {"../escape", false},
        {"a/b", false},             {"a\\b", false},                    {std::string("nul\0x", 5), false},
        {"/etc", false},            {std::string(256, 'n'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeEntryName(c.Name), c.Safe) << c.Name.size() << " bytes: " << CutName(c.Name);
}

TEST(EntryNames, MessagesShowControlCharactersAndCutLongNamesInPaths)
{
    EXPECT_EQ(CutName(std::string("nul\0x\r\n", 7)), "nul?x??");
    const std::string longName(200, 'n');
    // Only the part that is too long is cut; the folders around it stay readable.
    EXPECT_EQ(CutPathNames("/E/Games/" + longName + "/media"), "/E/Games/" + CutName(longName) + "/media");
    EXPECT_EQ(CutPathNames("/home/me/games"), "/home/me/games");
}

} // namespace
