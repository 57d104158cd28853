// How config.txt is read: one table of files, from the writer's own line to
// the odd ones a user or a broken disk could leave, each read by a record
// that already holds other values.
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "config/Config.h"
#include "config/ConfigFileFormat.h"
#include "platform/ui/MessageBox.h"

namespace {

using namespace std::string_literals;

// Tests reading at two levels: whole files through Config::ReadConfigFile, and plain strings
// through ScanConfigText, which returns how many of the six values it reached. Tables give the
// exact outcome for chosen texts, while random and patterned bytes are held only to limits.
// Records are filled with recognisable old values before a table read, so a value that the scan
// should have cleared shows up. The last test adds FormatConfigLine and checks that what it writes
// scans back to the same values.
const float Inf = std::numeric_limits<float>::infinity();

// With read false, expected is not looked at: the record must then still equal Before, so such
// rows leave it as {}.
struct ScanRow {
    const char* what;
    std::string file;
    bool read;              // ReadConfigFile's result
    ConfigValues expected;  // the record afterwards when read (unreached values empty, gigs 0)
};

// The longest text that is kept whole. Rows put one more v, blanks or a comma behind it to test
// both sides of the limit.
const std::string V511(511, 'v');

const ScanRow ScanRows[] = {
    {"the writer's line", "C:\\Games, /E/Games, xbox, secret, 192.168.0.2, 20.000000", true,
     {"C:\\Games", "/E/Games", "xbox", "secret", "192.168.0.2", 20.0f}},
    {"blanks inside values", "My Games, /E/My Games, a b, p w, 10.0.0.1:2121, 8.5", true,
     {"My Games", "/E/My Games", "a b", "p w", "10.0.0.1:2121", 8.5f}},
    {"only the first value keeps leading white space", "  lead,\t second, \n third, four,five, 1", true,
     {"  lead", "second", "third", "four", "five", 1.0f}},
    {"trailing blanks before a comma stay", "a , b  ,c,d,e,1", true, {"a ", "b  ", "c", "d", "e", 1.0f}},
    {"runs of commas are one separator", "a,,b,, c ,,,d,e,2", true, {"a", "b", "c ", "d", "e", 2.0f}},
    {"seven commas still separate", "a,,,,,,,b,c,d,e,3", true, {"a", "b", "c", "d", "e", 3.0f}},
    {"eight commas stop the scan", "a,,,,,,,,b,c,d,e,3", true, {"a"}},
    {"ten thousand commas stop the scan", "a" + std::string(10000, ',') + "b", true, {"a"}},
    {"a comma inside a value moves every later field", "C:\\Games,Old, /E/Games, u, p, 1.2.3.4, 20.000000", true,
     {"C:\\Games", "Old", "/E/Games", "u", "p", 1.2f}},
    {"an empty value stops the scan", "a, b, , d, e, 1", true, {"a", "b"}},
    {"one value only", "just one", true, {"just one"}},
    {"a blank is a first value", " ,a", true, {" ", "a"}},
    {"line ends belong to a value", "C:\\My\nGames\r\n, x, y, z, w, 4\r\n", true,
     {"C:\\My\nGames\r\n", "x", "y", "z", "w", 4.0f}},
    {"eight-bit bytes are kept", "Jeux \xe9t\xe9, x, y, z, w, 1", true, {"Jeux \xe9t\xe9", "x", "y", "z", "w", 1.0f}},
    {"empty file", "", false, {}},
    {"first byte a comma", ",a, b, c, d, e, 1", false, {}},
    // The number, as the C library's scanf reads a float.
    {"no number after the texts", "a, b, c, d, e,", true, {"a", "b", "c", "d", "e"}},
    {"a number that is none", "a, b, c, d, e, abc", true, {"a", "b", "c", "d", "e"}},
    {"a lone point is no number", "a, b, c, d, e, .", true, {"a", "b", "c", "d", "e"}},
    {"sign, exponent and trailing junk", "a, b, c, d, e, -1.5e2xyz", true, {"a", "b", "c", "d", "e", -150.0f}},
    {"plus sign", "a, b, c, d, e, +3", true, {"a", "b", "c", "d", "e", 3.0f}},
    {"no digit before the point", "a, b, c, d, e, .5", true, {"a", "b", "c", "d", "e", 0.5f}},
    {"a decimal comma ends the number", "a, b, c, d, e, 20,5", true, {"a", "b", "c", "d", "e", 20.0f}},
    {"white space and line ends before the number", "a, b, c, d, e,  \n\t 7", true, {"a", "b", "c", "d", "e", 7.0f}},
    {"hexadecimal", "a, b, c, d, e, 0x10", true, {"a", "b", "c", "d", "e", 16.0f}},
    {"infinity", "a, b, c, d, e, inf", true, {"a", "b", "c", "d", "e", Inf}},
    {"too large for a float", "a, b, c, d, e, 1e50", true, {"a", "b", "c", "d", "e", Inf}},
    {"ten thousand zeros", "a, b, c, d, e, 2." + std::string(10000, '0') + "1", true, {"a", "b", "c", "d", "e", 2.0f}},
    // NUL bytes are bytes to the scan; a value ends at its first one.
    {"a NUL ends the value, not the scan", "ab\0cd, x, y, z, w, 4"s, true, {"ab", "x", "y", "z", "w", 4.0f}},
    {"a NUL first", "\0, x"s, true, {"", "x"}},
    // 511 bytes per value: longer values are cut there and the scan stops.
    {"a value of 511 bytes", V511 + ", b, c, d, e, 5", true, {V511, "b", "c", "d", "e", 5.0f}},
    {"a value of 512 bytes", V511 + "v, b, c, d, e, 5", true, {V511}},
    {"a value of 10,000 bytes", std::string(10000, 'v') + ", b, c, d, e, 5", true, {V511}},
    {"a last value of 10,000 bytes", "a, b, c, d, " + std::string(10000, 'v') + ", 5", true, {"a", "b", "c", "d", V511}},
    {"blanks past the 511th byte fall to the separator", V511 + "   , b, c, d, e, 5", true, {V511, "b", "c", "d", "e", 5.0f}},
    // Only the first 64 KiB are scanned.
    {"a megabyte after the line", "a, b, c, d, e, 6" + std::string(1 << 20, 'x'), true, {"a", "b", "c", "d", "e", 6.0f}},
    {"a separator beyond the read limit", "a," + std::string(ConfigReadLimit, ' ') + "b", true, {"a"}},
};

// No row expects any of these values, so one that turns up after a successful read was left over
// from before it.
const ConfigValues Before{"old local", "old xbox", "old user", "old password", "old ip", 99.0f};

// The order must follow the members of ConfigValues, as five of the six are strings and a swap
// would still compile. SendAsImage and LauncherPath are not filled in, so the file table does not
// check them.
ConfigValues Snapshot(const Config& config)
{
    return {config.GetLocalDirectory(), config.GetXboxDirectory(), config.GetXboxLoginName(),
            config.GetXboxPassword(), config.GetXboxIP(), config.GetGigsAvailable()};
}

TEST(ConfigScan, EachOddFileReadsAsTheCLibraryWould)
{
    // One recorder covers all rows; the check after the loop wants no message even from the two
    // files that are refused.
    MessageRecorder messages;
    for (const ScanRow& row : ScanRows) {
        SCOPED_TRACE(row.what);
        ConfigFolder folder;
        folder.Write(row.file);
        Config config;
        config.SetExecDirectory(folder.Path());
        // Has to come before the read: a fresh record could not show whether unreached values are
        // cleared or a refused file leaves the record alone.
        config.SetLocalDirectory(Before.LocalDirectory);
        config.SetXboxDirectory(Before.XboxDirectory);
        config.SetXboxLoginName(Before.XboxLoginName);
        config.SetXboxPassword(Before.XboxPassword);
        config.SetXboxIP(Before.XboxIP);
        config.SetGigsAvailable(Before.GigsAvailable);

        EXPECT_EQ(config.ReadConfigFile(), row.read);
        EXPECT_EQ(config.IsLoaded(), row.read);
        // A successful read replaces all six values: "a, b, , d, e, 1" gives a and b, three empty
        // texts and 0 gigs. A refused file changes none.
        EXPECT_EQ(Snapshot(config), row.read ? row.expected : Before);
    }
    EXPECT_TRUE(messages.Texts().empty());
}

TEST(ConfigScan, CountsTheValuesRead)
{
    // In "a, b, , d" the third value is empty, so the count is 2 and d is never reached. Five
    // texts with no number, or with x in its place, give 5. A 512th byte that is no separator
    // stops the scan after the first value.
    const struct {
        std::string text;
        int values;
    } rows[] = {
        {"", 0},           {",x", 0},           {"a", 1},         {"a,", 1},
        {"a, b, , d", 2},  {"a,b,c,d,e", 5},    {"a,b,c,d,e,", 5}, {"a,b,c,d,e,x", 5},
        {"a,b,c,d,e,1", 6}, {V511 + "v,b", 1},
    };
    for (const auto& row : rows) {
        // The last row is over 500 bytes long, so the trace shows only its start.
        SCOPED_TRACE(row.text.substr(0, 40));
        ConfigValues values{"stale", "stale", "stale", "stale", "stale", 1.0f};
        EXPECT_EQ(ScanConfigText(row.text, values), row.values);
        const std::string* texts[] = {&values.LocalDirectory, &values.XboxDirectory, &values.XboxLoginName,
                                      &values.XboxPassword, &values.XboxIP};
        // The count is also the index of the first unreached text: with 2 values read, the check
        // starts at XboxLoginName. With 5 or 6 the loop does nothing.
        for (int i = row.values; i < 5; ++i)
            EXPECT_EQ(*texts[i], "") << "value " << i + 1 << " was not reached";
        if (row.values < 6) {
            EXPECT_EQ(values.GigsAvailable, 0.0f);
        }
    }
}

// Random bytes, commas and blanks in bulk: whatever the scan makes of them,
// it keeps to its limits (and, under the sanitizers, to its buffers).
TEST(ConfigScan, BinaryInputStaysWithinTheLimits)
{
    // A fixed seed gives the same texts on each run, so a failing round can be repeated.
    std::mt19937 random(20240601);
    // A brace list adds no closing NUL, so sizeof is exactly the 11 entries. The comma stands
    // twice to be drawn more often.
    const char alphabet[] = {',', ',', ' ', '\n', '\0', 'a', '1', '.', 'e', '-', '\xff'};
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 2999, so the empty text can occur too.
        std::string text(random() % 3000, '\0');
        // About half the bytes come from the alphabet. Evenly random bytes would hold a comma only
        // once in 256, too rarely to get far through the values.
        for (char& c : text)
            c = random() % 2 ? static_cast<char>(random()) : alphabet[random() % sizeof alphabet];
        ConfigValues values;
        const int read = ScanConfigText(text, values);
        ASSERT_GE(read, 0);
        ASSERT_LE(read, 6);
        for (const std::string* value : {&values.LocalDirectory, &values.XboxDirectory, &values.XboxLoginName,
                                         &values.XboxPassword, &values.XboxIP}) {
            ASSERT_LE(value->size(), ConfigTextLimit);
            // A value ends at its first NUL and commas separate values, so neither byte may be
            // found in a stored text.
            ASSERT_EQ(value->find('\0'), std::string::npos);
            ASSERT_EQ(value->find(','), std::string::npos);
        }
    }
}

TEST(ConfigScan, BinaryFileLoadsWithoutHarm)
{
    std::string bytes;
    // As 37 is odd, each run of 256 bytes holds every byte value once, commas and NULs included; i
    // / 256 shifts the next run by one.
    for (int i = 0; i < 256 * 64; ++i)
        bytes += static_cast<char>(i * 37 + i / 256);
    ConfigFolder folder;
    folder.Write(bytes);
    Config config;
    config.SetExecDirectory(folder.Path());
    config.ReadConfigFile();  // either result is fine
    EXPECT_LE(config.GetLocalDirectory().size(), ConfigTextLimit);
    EXPECT_LE(config.GetXboxIP().size(), ConfigTextLimit);
}

} // namespace

// The settings after the line: written only when set, read back after a
// whole line, and nothing else of the line changed by them.
TEST(ConfigScan, TheSettingsAfterTheLine)
{
    // The number has six decimals as the writer prints it, because this text is later compared
    // with FormatConfigLine's output byte for byte.
    const std::string line = "/home/me/Games, /E/Games, xbox, xbox, 192.168.1.20, 120.000000";
    struct Row {
        const char* what;
        std::string text;
        int values;
        bool asImage;
        std::string launcher;
    };
    // In the short line the fifth value runs on over the line end and takes in "send=image", as
    // line ends belong to a value. No number follows, so the count is 5 and the setting stays off.
    const Row rows[] = {
        {"the line alone", line, 6, false, ""},
        {"both", line + "\nsend=image\nlauncher=/home/me/attach.xbe", 6, true, "/home/me/attach.xbe"},
        {"CR LF, a blank in the path", line + "\r\nlauncher=/home/me/my kernel/attach.xbe\r\n", 6, false,
         "/home/me/my kernel/attach.xbe"},
        {"folder named, unknown lines skipped", line + "\ncolour=blue\nsend=folder\n", 6, false, ""},
        {"a short line reads nothing after it", "a,b,c,d,e\nsend=image", 5, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConfigValues values;
        EXPECT_EQ(ScanConfigText(row.text, values), row.values);
        EXPECT_EQ(values.SendAsImage, row.asImage);
        EXPECT_EQ(values.LauncherPath, row.launcher);
        // Only a whole line is written out and scanned again; the comparison then covers the
        // settings as well as the six values.
        if (row.values == 6) {
            EXPECT_EQ(values.XboxIP, "192.168.1.20");
            EXPECT_EQ(values.GigsAvailable, 120.0f);
            ConfigValues again;
            ASSERT_EQ(ScanConfigText(FormatConfigLine(values), again), 6);
            EXPECT_EQ(again, values);
        }
    }
    ConfigValues plain;
    ASSERT_EQ(ScanConfigText(line, plain), 6);
    EXPECT_EQ(FormatConfigLine(plain), line) << "a file without the new settings keeps its one line";
    plain.SendAsImage = true;
    // The path is cut at its line end when written. Otherwise the rest would stand as a line of
    // its own and be read as a send setting.
    plain.LauncherPath = "/k/attach.xbe\nsend=folder";
    EXPECT_EQ(FormatConfigLine(plain), line + "\nsend=image\nlauncher=/k/attach.xbe");
}
