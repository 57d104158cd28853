#pragma once

// One table of listing, size and connection faults of the misbehaving
// server, run through the copy engine (tests/copyjob/ListingFaultsTest.cpp)
// and through the real quaylift-cli (tests/cli/ListingFaultsCliTest.cpp).
// Each row serves the game Harbor in /E/Games (default.xbe of 3000 bytes,
// media/intro.wmv of 100, and what the row adds) with one fault.

#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TempFolder.h"

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace listingfaults {

constexpr uint64_t XbeBytes = 3000;
constexpr uint64_t IntroBytes = 100;
constexpr uint64_t ThreeGiB = 3ull * 1024 * 1024 * 1024;

struct Case {
    const char* What;
    std::function<void(MisbehavingOptions&)> Fault;
    std::map<std::string, uint64_t> Extra;  // more files of the game (sparse), below its folder

    // Measuring (list, du): whether the size is whole, and the size shown.
    bool SizeComplete = true;
    std::optional<uint64_t> Size;
    // The download: a part of the problem it reports ("" for none), whether
    // the check after it passed, the reconnects it took (the engine's), and
    // the files that arrived (path below the game, size).
    const char* Problem = "";
    bool Verified = true;
    std::size_t Reconnects = 0;
    std::map<std::string, uint64_t> Arrived;
    // Beginnings of command lines the server must have seen in the download.
    std::vector<std::string> Commands;
};

inline std::map<std::string, uint64_t> WholeGame(std::map<std::string, uint64_t> more = {})
{
    more.emplace("default.xbe", XbeBytes);
    more.emplace("media/intro.wmv", IntroBytes);
    return more;
}

inline std::function<void(MisbehavingOptions&)> OddLines(std::string folder, std::vector<std::string> lines)
{
    return [=](MisbehavingOptions& o) {
        o.Fault = Misbehaviour::ListOddLines;
        o.FaultPath = folder;
        o.OddLines = lines;
    };
}

inline std::function<void(MisbehavingOptions&)> XbeListedAs(std::string size)
{
    return [=](MisbehavingOptions& o) {
        o.Fault = Misbehaviour::ListSizes;
        o.FaultPath = "/E/Games/Harbor";
        o.ListedSizes = {{"default.xbe", size}};
        o.Restart = true;
    };
}

inline std::function<void(MisbehavingOptions&)> Closing(std::string command, std::string folder)
{
    return [=](MisbehavingOptions& o) {
        o.Fault = Misbehaviour::Reply421;
        o.FaultCommand = command;
        o.FaultPath = folder;
        o.FaultTimes = 1;
    };
}

inline std::function<void(MisbehavingOptions&)> EprtRefusedWith(int code)
{
    return [=](MisbehavingOptions& o) {
        o.Fault = Misbehaviour::EprtRefused;
        o.RefuseCode = code;
        o.RefusePasv = true;  // PORT is the only way left
    };
}

inline const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        // Lines that cannot be read: the game is short, the copy names the
        // line, and no check passes.
        {"an unknown date form", OddLines("/E/Games/Harbor", {"-rw-r--r-- 1 XBOX XBOX 5 9.1.2004 7:05 Game.2.iso"}), {},
         false, XbeBytes + IntroBytes,
         "The listing of folder /E/Games/Harbor on the Xbox holds 1 line that could not be read: "
         "\"-rw-r--r-- 1 XBOX XBOX 5 9.1.2004 7:05 Game.2.iso\"",
         false, 0, WholeGame()},
        {"garbage in a subfolder", OddLines("/E/Games/Harbor/media", {"garbage", "\x01\x02 more"}), {}, false,
         XbeBytes + IntroBytes,
         "The listing of folder /E/Games/Harbor/media on the Xbox holds 2 lines that could not be read: "
         "\"garbage\" and \"?? more\"",
         false, 0, WholeGame()},
        {"a size of 2^64-1", XbeListedAs("18446744073709551615"), {}, false, IntroBytes,
         "The listing of folder /E/Games/Harbor on the Xbox holds 1 line that could not be read: "
         "\"-rw-r--r-- 1 xbox xbox 18446744073709551615 ",
         false, 0, {{"media/intro.wmv", IntroBytes}}},
        {"a size of 2^63", XbeListedAs("9223372036854775808"), {}, false, IntroBytes,
         "holds 1 line that could not be read: \"-rw-r--r-- 1 xbox xbox 9223372036854775808 ", false, 0,
         {{"media/intro.wmv", IntroBytes}}},
        // A size past the real file: one more try from where the file
        // ended, then the file is told short, without reconnects.
        {"a size 2^32 past the real file", XbeListedAs("4294970296"), {}, true, 4294970296ull + IntroBytes,
         "File default.xbe of Harbor arrived with 3000 bytes instead of the 4294970296 listed", false, 0, WholeGame(),
         {"REST 3000"}},
        {"a file cut short once, then 226",
         [](MisbehavingOptions& o) {
             o.Fault = Misbehaviour::RetrShort;
             o.FaultPath = "/E/Games/Harbor/default.xbe";
             o.FaultTimes = 1;
             o.CutBytes = 1500;
             o.Restart = true;
         },
         {}, true, XbeBytes + IntroBytes, "", true, 0, WholeGame(), {"REST 1500"}},
        // One dashboard prints 2 GiB and more as negative numbers.
        {"a 3 GiB file listed as -1073741824",
         [](MisbehavingOptions& o) { o.Fault = Misbehaviour::ListNegativeSizes; },
         {{"Game.1.iso", ThreeGiB}}, true, ThreeGiB + XbeBytes + IntroBytes, "", true, 0,
         WholeGame({{"Game.1.iso", ThreeGiB}})},
        // 421 in the middle of the job: the job connects again and completes
        // the game (measuring, which does not reconnect, is short).
        {"421 at the end of a RETR", Closing("RETR", "/E/Games/Harbor"), {}, true, XbeBytes + IntroBytes, "", true, 1,
         WholeGame()},
        {"421 to a CWD", Closing("CWD", "/E/Games/Harbor/media"), {}, false, std::nullopt, "", true, 1, WholeGame()},
        {"421 at the end of a LIST", Closing("LIST", "/E/Games/Harbor/media"), {}, false, std::nullopt, "", true, 1,
         WholeGame()},
        // EPRT refused, passive mode refused: PORT still lists and fetches.
        {"EPRT refused with 425", EprtRefusedWith(425), {}, true, XbeBytes + IntroBytes, "", true, 0, WholeGame(),
         {"PORT "}},
        {"EPRT refused with 522", EprtRefusedWith(522), {}, true, XbeBytes + IntroBytes, "", true, 0, WholeGame(),
         {"PORT "}},
        {"EPRT refused with 550", EprtRefusedWith(550), {}, true, XbeBytes + IntroBytes, "", true, 0, WholeGame(),
         {"PORT "}},
    };
    return cases;
}

// The row's server, with the game in place.
inline std::unique_ptr<MisbehavingServer> ServerFor(const Case& c)
{
    MisbehavingOptions options;
    c.Fault(options);
    auto server = std::make_unique<MisbehavingServer>(options);
    const std::string game = server->Root() + "/E/Games/Harbor";
    WritePatternFile(game + "/default.xbe", XbeBytes);
    WritePatternFile(game + "/media/intro.wmv", IntroBytes);
    for (const auto& [path, size] : c.Extra)
        WriteSparseFile(game + "/" + path, size);
    return server;
}

// The files below folder, with their sizes; none when it is missing.
inline std::map<std::string, uint64_t> FilesBelow(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::map<std::string, uint64_t> files;
    std::error_code error;
    if (!fs::exists(folder, error))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = entry.file_size();
    return files;
}

// Whether the server saw a command line beginning with start.
inline bool SawCommand(const MisbehavingServer& server, const std::string& start)
{
    for (const std::string& line : server.Commands())
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

// gtest shows a row by what it is.
inline void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.What;
}

inline std::string RowName(const Case& c)
{
    std::string name;
    for (const char* at = c.What; *at != '\0'; ++at)
        name += std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_';
    return name;
}

} // namespace listingfaults
