// Writing config.txt and reading it back, and what the file operations do
// around the file itself: its mode, read-only files, failures, the folder.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "config/Config.h"
#include "platform/ui/MessageBox.h"

namespace {

using namespace std::string_literals;

// Fills a record through its public setters. The settings folder is not part of ConfigValues, so
// each test sets it separately when it needs one.
void Store(Config& config, const ConfigValues& v)
{
    config.SetLocalDirectory(v.LocalDirectory);
    config.SetXboxDirectory(v.XboxDirectory);
    config.SetXboxLoginName(v.XboxLoginName);
    config.SetXboxPassword(v.XboxPassword);
    config.SetXboxIP(v.XboxIP);
    config.SetGigsAvailable(v.GigsAvailable);
}

// Reads the record back for a comparison in one step. The initializer is positional, so the
// getters must stay in the order of the fields of ConfigValues.
ConfigValues Snapshot(const Config& config)
{
    return {config.GetLocalDirectory(), config.GetXboxDirectory(), config.GetXboxLoginName(),
            config.GetXboxPassword(), config.GetXboxIP(), config.GetGigsAvailable()};
}

// One row: the values stored in one Config, the bytes they must produce, and what a second Config
// reads from them. The last can differ from the first, because the format has no escaping for
// commas, blanks or NULs.
struct RoundTrip {
    const char* what;
    ConfigValues written;
    std::optional<std::string> file;  // the exact file, where the row cares
    // Fields a row leaves out have their defaults, which is how a row says that reading stopped
    // early.
    ConfigValues read;
};

// Longer than the 511 bytes that reading keeps of a value. It has to be defined above the table,
// whose initializers use it and run in order of definition.
const std::string Long600(600, 'L');

const RoundTrip RoundTrips[] = {
    {"the usual settings", {"C:\\Games", "/E/Games", "xbox", "xbox", "192.168.0.2", 20.0f},
     "C:\\Games, /E/Games, xbox, xbox, 192.168.0.2, 20.000000",
     {"C:\\Games", "/E/Games", "xbox", "xbox", "192.168.0.2", 20.0f}},
    {"blanks inside values", {"/home/me/My Games", "/E/My Games", "x", "pass word", "10.0.0.2:2121", 8.5f},
     "/home/me/My Games, /E/My Games, x, pass word, 10.0.0.2:2121, 8.500000",
     {"/home/me/My Games", "/E/My Games", "x", "pass word", "10.0.0.2:2121", 8.5f}},
    {"a trailing backslash stays", {"C:\\Games\\", "/E/Games/", "u", "p", "h", 1.0f},
     "C:\\Games\\, /E/Games/, u, p, h, 1.000000", {"C:\\Games\\", "/E/Games/", "u", "p", "h", 1.0f}},
    {"leading blanks: only the first value keeps them", {"  first", " /E", " u", " p", " ip", 1.0f},
     "  first,  /E,  u,  p,  ip, 1.000000", {"  first", "/E", "u", "p", "ip", 1.0f}},
    {"six decimals", {"a", "b", "c", "d", "e", 0.1f}, "a, b, c, d, e, 0.100000", {"a", "b", "c", "d", "e", 0.1f}},
    {"a negative number", {"a", "b", "c", "d", "e", -1.5f}, "a, b, c, d, e, -1.500000",
     {"a", "b", "c", "d", "e", -1.5f}},
    {"too small for six decimals", {"a", "b", "c", "d", "e", 1e-7f}, "a, b, c, d, e, 0.000000",
     {"a", "b", "c", "d", "e", 0.0f}},
    {"the largest float", {"a", "b", "c", "d", "e", 3.4028234e38f},
     "a, b, c, d, e, 340282346638528859811704183484516925440.000000", {"a", "b", "c", "d", "e", 3.4028234e38f}},
    {"an empty password ends what is read", {"a", "b", "c", "", "e", 2.0f}, "a, b, c, , e, 2.000000",
     {"a", "b", "c"}},
    {"a comma splits a value", {"C:\\Games,Old", "/E/Games", "u", "p", "1.2.3.4", 20.0f},
     "C:\\Games,Old, /E/Games, u, p, 1.2.3.4, 20.000000", {"C:\\Games", "Old", "/E/Games", "u", "p", 1.2f}},
    {"a text is written up to a NUL", {"ab\0cd"s, "b", "c", "d", "e", 3.0f}, "ab, b, c, d, e, 3.000000",
     {"ab", "b", "c", "d", "e", 3.0f}},
    {"an empty first value is written as a NUL", {"", "b", "c", "d", "e", 5.0f}, "\0, b, c, d, e, 5.000000"s,
     {"", "b", "c", "d", "e", 5.0f}},
    {"so is a first value that starts with a NUL", {"\0ab"s, "b", "c", "d", "e", 5.0f},
     "\0, b, c, d, e, 5.000000"s, {"", "b", "c", "d", "e", 5.0f}},
    {"a value of 600 bytes is written whole and read cut", {Long600, "b", "c", "d", "e", 4.0f},
     Long600 + ", b, c, d, e, 4.000000", {Long600.substr(0, 511)}},
};

// Writes with one Config and reads with another, so the values compared can only have come through
// the file.
TEST(ConfigFile, RoundTrips)
{
    MessageRecorder messages;
    for (const RoundTrip& row : RoundTrips) {
        SCOPED_TRACE(row.what);
        ConfigFolder folder;
        Config writer;
        writer.SetExecDirectory(folder.Path());
        Store(writer, row.written);
        writer.WriteConfigFile();
        EXPECT_FALSE(writer.IsLoaded()) << "writing does not load";
        if (row.file) {
            EXPECT_EQ(folder.Read(), *row.file);
        }
        // The file holds the password in plain text, so nobody but the owner may read it.
        EXPECT_EQ(folder.Mode(), 0600u);

        Config reader;
        reader.SetExecDirectory(folder.Path());
        EXPECT_TRUE(reader.ReadConfigFile());
        EXPECT_TRUE(reader.IsLoaded());
        EXPECT_EQ(Snapshot(reader), row.read);
    }
    // The recorder spans all rows: even those that lose or shift values do so without a message.
    EXPECT_TRUE(messages.Texts().empty());
}

// The same settings as values and as the line they are written as. Many tests below store one and
// expect the other, so the two must be changed together.
const ConfigValues Usual{"C:\\Games", "/E/Games", "xbox", "secret", "192.168.0.2", 20.0f};
const std::string UsualLine = "C:\\Games, /E/Games, xbox, secret, 192.168.0.2, 20.000000";

TEST(ConfigFile, StartsEmpty)
{
    Config config;
    EXPECT_EQ(Snapshot(config), ConfigValues{});
    EXPECT_FALSE(config.IsLoaded());
    EXPECT_EQ(config.GetExecDirectory(), "");
}

// Reading changes the current folder of the whole process. The test starts from another folder, or
// the change would not show.
TEST(ConfigFile, ReadMakesTheSettingsFolderCurrent)
{
    ConfigFolder folder, elsewhere;
    folder.Write(UsualLine);
    ASSERT_TRUE(SetCurrentDirectory(elsewhere.Path()));
    Config config;
    config.SetExecDirectory(folder.Path());
    EXPECT_TRUE(config.ReadConfigFile());
    EXPECT_EQ(GetCurrentDirectory(), folder.Path());
}

// The values are stored before the failed read, to show that it neither clears nor replaces them.
TEST(ConfigFile, MissingFileChangesNothing)
{
    MessageRecorder messages;
    ConfigFolder folder;
    Config config;
    config.SetExecDirectory(folder.Path());
    Store(config, Usual);
    EXPECT_FALSE(config.ReadConfigFile());
    EXPECT_FALSE(config.IsLoaded());
    EXPECT_EQ(Snapshot(config), Usual);
    EXPECT_TRUE(messages.Texts().empty());
}

// Opening a pipe for reading normally blocks until somebody opens it for writing. Nobody does
// here, so a read that did not guard against this would hang the test instead of failing it.
TEST(ConfigFile, UnreadableKindsOfFileAreNotRead)
{
    ConfigFolder folder;
    Config config;
    config.SetExecDirectory(folder.Path());
    ASSERT_EQ(mkdir(folder.File().c_str(), 0700), 0);
    EXPECT_FALSE(config.ReadConfigFile()) << "a folder named config.txt";
    // The folder has to go first, as the pipe takes the same name.
    ASSERT_EQ(rmdir(folder.File().c_str()), 0);
    ASSERT_EQ(mkfifo(folder.File().c_str(), 0600), 0);
    EXPECT_FALSE(config.ReadConfigFile()) << "a pipe named config.txt, read without hanging";
    EXPECT_FALSE(config.IsLoaded());
}

TEST(ConfigFile, NoPermissionToReadIsAFailedRead)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file";
    ConfigFolder folder;
    folder.Write(UsualLine);
    ASSERT_EQ(chmod(folder.File().c_str(), 0200), 0);
    Config config;
    config.SetExecDirectory(folder.Path());
    EXPECT_FALSE(config.ReadConfigFile());
}

// No settings folder is set, so the message appears, yet the file is still found because the
// current folder happens to hold it.
TEST(ConfigFile, EmptySettingsFolderIsABugButTheReadGoesOn)
{
    MessageRecorder messages;
    ConfigFolder folder;
    folder.Write(UsualLine);
    ASSERT_TRUE(SetCurrentDirectory(folder.Path()));
    Config config;
    EXPECT_TRUE(config.ReadConfigFile());
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Bug, ExecDirectory not set"});
    EXPECT_EQ(Snapshot(config), Usual);
}

// The settings folder cannot be entered, so the current folder stays in force and its file is
// read. Unlike an empty settings folder, this gives no message.
TEST(ConfigFile, VanishedSettingsFolderReadsTheCurrentOne)
{
    MessageRecorder messages;
    ConfigFolder folder;
    folder.Write(UsualLine);
    ASSERT_TRUE(SetCurrentDirectory(folder.Path()));
    Config config;
    config.SetExecDirectory(folder.Path() + "/gone");
    EXPECT_TRUE(config.ReadConfigFile());
    EXPECT_TRUE(messages.Texts().empty());
}

// Differs from reading, where an empty settings folder brings up a message.
TEST(ConfigFile, WriteWithEmptySettingsFolderUsesTheCurrentOneSilently)
{
    MessageRecorder messages;
    ConfigFolder folder;
    ASSERT_TRUE(SetCurrentDirectory(folder.Path()));
    Config config;
    Store(config, Usual);
    config.WriteConfigFile();
    EXPECT_EQ(folder.Read(), UsualLine);
    EXPECT_TRUE(messages.Texts().empty());
}

TEST(ConfigFile, NewFileIsOwnerOnlyWhateverTheUmask)
{
    // Mask 0 would let through any bits asked for beyond 0600. Mask 0277 takes away the owner's
    // write bit too, leaving 0400 of 0600, so passing the mode at creation is not enough to end up
    // with 0600.
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        ConfigFolder folder;
        // The umask belongs to the whole process. It is set only after the folder exists, and put
        // back before the checks so that a failed one cannot leave it behind.
        const mode_t previous = umask(mask);
        Config config;
        config.SetExecDirectory(folder.Path());
        Store(config, Usual);
        config.WriteConfigFile();
        umask(previous);
        EXPECT_EQ(folder.Mode(), 0600u);
        EXPECT_EQ(folder.Read(), UsualLine);
        EXPECT_EQ(folder.EntryCount(), 1u) << "no temporary file is left";
    }
}

TEST(ConfigFile, ExistingFileBecomesOwnerOnly)
{
    ConfigFolder folder;
    folder.Write("old, line, x, y, z, 1.000000 and more than the new line holds");
    ASSERT_EQ(chmod(folder.File().c_str(), 0644), 0);
    Config config;
    config.SetExecDirectory(folder.Path());
    Store(config, Usual);
    config.WriteConfigFile();
    EXPECT_EQ(folder.Mode(), 0600u);
    EXPECT_EQ(folder.Read(), UsualLine) << "the old file is replaced whole";
}

// Replacing a file by renaming another over it needs write permission on the folder only, so the
// file's own mode has to be respected explicitly. There is no exception for the superuser here:
// the refusal is expected then as well.
TEST(ConfigFile, ReadOnlyFileIsLeftAsItWas)
{
    MessageRecorder messages;
    ConfigFolder folder;
    const std::string old = "old, line, x, y, z, 1.000000";
    folder.Write(old);
    ASSERT_EQ(chmod(folder.File().c_str(), 0444), 0);
    Config config;
    config.SetExecDirectory(folder.Path());
    Store(config, Usual);
    config.WriteConfigFile();
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Can't open config file!"});
    EXPECT_EQ(folder.Read(), old);
    EXPECT_EQ(folder.Mode(), 0444u);
    EXPECT_EQ(Snapshot(config), Usual) << "the record keeps its values";
}

// An ordinary user can neither create a temporary file in this folder nor rename one into it, so
// the existing file has to be written in place. Changing its mode still works, since that depends
// on owning the file.
TEST(ConfigFile, FolderWithoutWritePermissionStillTakesTheWrite)
{
    MessageRecorder messages;
    ConfigFolder folder;
    folder.Write("old, line, x, y, z, 1.000000 and more");
    ASSERT_EQ(chmod(folder.File().c_str(), 0644), 0);
    ASSERT_EQ(chmod(folder.Path().c_str(), 0500), 0);
    Config config;
    config.SetExecDirectory(folder.Path());
    Store(config, Usual);
    config.WriteConfigFile();
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_EQ(folder.Read(), UsualLine);
    EXPECT_EQ(folder.Mode(), 0600u);
}

// The counterpart of the test above: there is no existing file to write into, so the write ends
// with the message.
TEST(ConfigFile, FolderWithoutWritePermissionCannotGainAFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser may create files in any folder";
    MessageRecorder messages;
    ConfigFolder folder;
    ASSERT_EQ(chmod(folder.Path().c_str(), 0500), 0);
    Config config;
    config.SetExecDirectory(folder.Path());
    config.WriteConfigFile();
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Can't open config file!"});
}

// Renaming a new file over the name would replace the link and leave its target with the old text.
// The content and the 0600 mode must both arrive at the target.
TEST(ConfigFile, LinkedFileIsWrittenThroughTheLink)
{
    ConfigFolder folder, elsewhere;
    const std::string target = elsewhere.File();
    elsewhere.Write("old");
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    ASSERT_EQ(symlink(target.c_str(), folder.File().c_str()), 0);
    Config config;
    config.SetExecDirectory(folder.Path());
    Store(config, Usual);
    config.WriteConfigFile();
    struct stat link {};
    // lstat looks at the link itself, where stat would follow it and report the target.
    ASSERT_EQ(lstat(folder.File().c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays a link";
    EXPECT_EQ(elsewhere.Read(), UsualLine);
    EXPECT_EQ(elsewhere.Mode(), 0600u);
}

// A write that fails part way (here: the file size limit of the process)
// leaves the old file whole and says so.
TEST(ConfigFile, FailedWriteKeepsTheOldFileAndSaysSo)
{
    MessageRecorder messages;
    ConfigFolder folder;
    const std::string old = "old, line, x, y, z, 1.000000";
    folder.Write(old);
    Config config;
    config.SetExecDirectory(folder.Path());
    Store(config, Usual);

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // The line to write has 56 bytes, so a limit of 10 stops it part way. Only the soft limit is
    // lowered, because a process without privileges could not raise the hard one again.
    small.rlim_cur = 10;
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error instead, so
    // this must come before the limit is set.
    auto previousSignal = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    config.WriteConfigFile();
    // The limit applies to every file the process writes, so it is lifted before the checks, and
    // before the signal gets its old handling back.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousSignal);

    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Can't write config file!"});
    // The old text survives only if the file is not emptied before the new content is known to be
    // complete.
    EXPECT_EQ(folder.Read(), old);
    EXPECT_EQ(folder.EntryCount(), 1u) << "no temporary file is left";
}

// The decimal point is "." for writing and reading whatever locale the
// process runs in. The test builds a German locale (decimal comma) with
// localedef when the system has its sources.
TEST(ConfigFile, NumberIgnoresTheProcessLocale)
{
    ConfigFolder locales;
    const std::string command = "localedef -i de_DE -f UTF-8 '" + locales.Path() + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "cannot build a de_DE locale here";
    const char* oldPath = std::getenv("LOCPATH");
    // Copied, because the setenv below may invalidate the pointer that getenv returned.
    const std::string keptPath = oldPath ? oldPath : "";
    // The C library looks up LOCPATH when a locale is loaded, so it has to be set before the
    // setlocale call that asks for the German one.
    setenv("LOCPATH", locales.Path().c_str(), 1);
    // With a null pointer setlocale only reports the current locale. The text is copied, as later
    // calls may overwrite it.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // Puts locale and LOCPATH back on each way out, including the returns hidden in GTEST_SKIP and
    // ASSERT. Otherwise later tests would run with a decimal comma. hadPath tells a variable that
    // was empty from one that was not set.
    struct Restore {
        std::string locale, path;
        bool hadPath;
        ~Restore()
        {
            std::setlocale(LC_ALL, locale.c_str());
            if (hadPath)
                setenv("LOCPATH", path.c_str(), 1);
            else
                unsetenv("LOCPATH");
        }
    } restore{previous, keptPath, oldPath != nullptr};
    // Checked only now, so that restore already exists when the skip returns.
    if (!german)
        GTEST_SKIP() << "the built locale does not load";
    // Shows that printf really writes a comma now; without that the checks below would pass
    // without proving anything.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5") << "the locale in force has a decimal comma";

    ConfigFolder folder;
    Config config;
    config.SetExecDirectory(folder.Path());
    Store(config, {"a", "b", "c", "d", "e", 20.5f});
    config.WriteConfigFile();
    EXPECT_EQ(folder.Read(), "a, b, c, d, e, 20.500000");
    // A reader that followed the locale would stop at the "." and return 2. The value 2.25 is
    // exact in a float, so comparing with == is sound.
    folder.Write("a, b, c, d, e, 2.25");
    EXPECT_TRUE(config.ReadConfigFile());
    EXPECT_EQ(config.GetGigsAvailable(), 2.25f);
}

// Copy workers read the record while the window's thread changes it.
TEST(ConfigFile, GettersAreSafeAgainstSetters)
{
    Config config;
    std::atomic<bool> stop{false};
    // Reads without pause while the main thread writes. The two addresses have 8 and 20
    // characters, so a copy taken in the middle of a change could mix the length of one with the
    // text of the other.
    std::thread reader([&] {
        while (!stop.load()) {
            const std::string ip = config.GetXboxIP();
            // Empty is allowed because the thread may read before the first SetXboxIP.
            EXPECT_TRUE(ip.empty() || ip == "10.0.0.1" || ip == "192.168.100.200:2121");
            (void)config.GetGigsAvailable();
            (void)config.IsLoaded();
        }
    });
    for (int i = 0; i < 20000; ++i) {
        config.SetXboxIP(i % 2 ? "10.0.0.1" : "192.168.100.200:2121");
        config.SetGigsAvailable(static_cast<float>(i));
    }
    // Must come before join, which would otherwise wait forever for the reader's loop.
    stop = true;
    reader.join();
}

} // namespace
