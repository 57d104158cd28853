#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/inet/FreeSpaceReply.h"

namespace {

struct Row {
    std::vector<std::string> lines;
    std::optional<uint64_t> free;
};

// The free space a console's server writes after a LIST, and the texts that
// look like it but do not say a number in that form.
TEST(FreeSpaceReply, ReadsTheFigureAfterTheColonOfItsLine)
{
    const Row rows[] = {
        {{"226 free disk space under this directory : 1.234.567.890"}, 1234567890ull},
        {{"226 Free Disk Space under this directory: 1,234"}, 1234ull},
        {{"226-Transfer done", "226 free disk space under this directory : 18.432.000.000"}, 18432000000ull},
        {{"226 free disk space under this directory : 987"}, 987ull},
        {{"226 free disk space under this directory : 4294967296"}, 4294967296ull},
        {{"226 free disk space under this directory : 1.234.567.890\r"}, 1234567890ull},
        {{"226 Transfer complete."}, std::nullopt},
        {{"226 free disk space under this directory :"}, std::nullopt},
        {{"226 free disk space under this directory : 1.23.456"}, std::nullopt},   // not grouped in threes
        {{"226 free disk space under this directory : 1234.567"}, std::nullopt},   // first group too long
        {{"226 free disk space under this directory : 1.234,567"}, std::nullopt},  // two separators
        {{"226 free disk space under this directory : 12 MB"}, std::nullopt},      // a unit after it
        {{"226 free disk space under this directory : 99999999999999999999"}, std::nullopt},
        {{"550 free disk space under this directory : 1.234"}, std::nullopt},      // no completion
    };
    for (const Row& row : rows) {
        FtpReply reply;
        reply.Code = std::stoi(row.lines.back().substr(0, 3));
        reply.Lines = row.lines;
        EXPECT_EQ(FreeSpaceInReply(reply), row.free) << row.lines.back();
    }
}

} // namespace
