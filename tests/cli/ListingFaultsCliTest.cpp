// The table of tests/copyjob/ListingFaultCases.h through the real
// quaylift-cli: list and du show the game's size whole or short, get ends
// with the problem named, "verified" only for a game that is whole, and
// status 1 otherwise. Each command meets the fault on a server of its own.

#include "CliProcess.h"
#include "tests/copyjob/ListingFaultCases.h"
#include "tests/harness/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using listingfaults::Case;

class ListingFaultsCli : public ::testing::TestWithParam<Case> {
protected:
    CliResult Run(std::vector<std::string> args)
    {
        std::unique_ptr<MisbehavingServer> server = listingfaults::ServerFor(GetParam());
        std::vector<std::string> all{"--host", server->Address(), "--user", server->User(), "--xbox-dir", "/E/Games"};
        all.insert(all.end(), args.begin(), args.end());
        CliResult result = RunCli({all, Here.Path(), {{"QUAYLIFT_PASSWORD", server->Password()}}, ""});
        LastServer = std::move(server);
        return result;
    }

    TempFolder Here{"quaylift-cli-listing-faults"};
    std::unique_ptr<MisbehavingServer> LastServer;
};

TEST_P(ListingFaultsCli, ListDuAndGetSayWhatTheListingHeld)
{
    const Case& c = GetParam();
    const int whole = 0, failed = 1;

    const CliResult list = Run({"list", "--json"});
    EXPECT_EQ(list.Status, c.SizeComplete ? whole : failed) << list.Err;
    const nlohmann::json games = nlohmann::json::parse(list.Out);
    ASSERT_EQ(games.size(), 1u) << list.Out;
    EXPECT_EQ(games[0].value("complete", true), c.SizeComplete);
    if (c.Size) {
        EXPECT_EQ(games[0]["size"].get<uint64_t>(), *c.Size);
    }

    const CliResult du = Run({"du", "Harbor"});
    EXPECT_EQ(du.Status, c.SizeComplete ? whole : failed) << du.Err;
    if (c.Size) {
        EXPECT_EQ(du.Out, std::to_string(*c.Size) + "\tHarbor\n");
    }

    const CliResult get = Run({"get", "Harbor", "--to", "back"});
    EXPECT_EQ(get.Status, c.Verified ? whole : failed) << get.Err;
    EXPECT_EQ(get.Err.find(", verified") != std::string::npos, c.Verified) << get.Err;
    if (*c.Problem != '\0') {
        EXPECT_NE(get.Err.find(c.Problem), std::string::npos) << get.Err;
    }
    EXPECT_EQ(listingfaults::FilesBelow(Here / "back/Harbor"), c.Arrived);
    for (const std::string& command : c.Commands)
        EXPECT_TRUE(listingfaults::SawCommand(*LastServer, command)) << command;
}

INSTANTIATE_TEST_SUITE_P(Rows, ListingFaultsCli, ::testing::ValuesIn(listingfaults::Cases()),
                         [](const auto& info) { return listingfaults::RowName(info.param); });

} // namespace
