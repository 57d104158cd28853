// Where the command line finds the Xbox: config.txt, --config, the flags and
// the password's sources, as one table.

#include "cli/CliSettings.h"
#include "tests/harness/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

// Checks which source wins when ResolveSettings puts together the connection settings. Each row of
// the first test gets a fresh current folder, with or without a config.txt holding this line, and
// passes its flags and password variable straight to the function. The outcome holds either
// settings or an error, and the row says which to expect. InFolder changes the current folder of
// the whole process, so it has to be undone before the next row. The second test covers the
// warning about a password file's permissions.
constexpr const char* ConfigLine = "/home/me/Games, /E/Games/, xbox, secret, 192.168.1.20, 120.000000";

// Makes a folder current for a scope.
class InFolder {
public:
    explicit InFolder(const std::string& folder)
    {
        char here[PATH_MAX];
        // If the current folder cannot be read, the destructor goes back to the root instead.
        Previous = ::getcwd(here, sizeof here) ? here : "/";
        // A constructor cannot use ASSERT, which returns from the function, so a failed change is
        // recorded and the test carries on.
        EXPECT_EQ(::chdir(folder.c_str()), 0);
    }
    ~InFolder() { (void)::chdir(Previous.c_str()); }

private:
    std::string Previous;
};

// When error is set, the fields after it are not looked at; otherwise they are the settings
// expected.
struct Case {
    const char* story;
    bool configHere;             // ./config.txt holds ConfigLine
    // Filled by position: config file, host, user, games folder, password file.
    SettingsFlags flags;
    // Null stands for a variable that is not set.
    const char* passwordVariable;
    // Expected: an error that starts with this, or these settings.
    const char* error;
    const char* address;
    const char* user;
    const char* password;
    const char* xboxDir;
    bool hasGigs;
};

TEST(CliSettings, ConfigFlagsAndPasswordSources)
{
    TempFolder folder("quaylift-cli-settings");
    WriteTextFile(folder / "other.txt", "/g, /F/Games, admin, other, 10.0.0.9:2121, 5.5");
    ::chmod((folder / "other.txt").c_str(), 0600);  // a settings file others may write is refused
    // The newline at the end must not become part of the password.
    WriteTextFile(folder / "password", "from file\n");
    ::chmod((folder / "password").c_str(), 0600);
    WriteTextFile(folder / "empty.txt", "");
    const std::string other = folder / "other.txt";
    const std::string passwordFile = folder / "password";
    const std::string empty = folder / "empty.txt";

    // Passwords show the order of the sources: config.txt gives "secret", the variable turns that
    // into "env pass", and --password-file beats both with "from file". Flags replace single
    // fields, so the row with host, user and folder flags still takes its password and gigs from
    // config.txt.
    const Case cases[] = {
        {"config.txt of the current folder", true, {}, nullptr, nullptr, "192.168.1.20", "xbox", "secret", "/E/Games", true},
        {"missing config.txt, no flags", false, {}, nullptr, "cannot read config.txt in the current folder", "", "", "", "", false},
        {"--config wins over config.txt", true, {other}, nullptr, nullptr, "10.0.0.9:2121", "admin", "other", "/F/Games", true},
        {"--config of a missing file", true, {folder / "none.txt"}, nullptr, "cannot read ", "", "", "", "", false},
        {"--config of an empty file", false, {empty}, nullptr, "", "", "", "", "", false},
        {"--host needs no config.txt", false, {"", "127.0.0.1:2121", "me", "/E/Games"}, nullptr, nullptr, "127.0.0.1:2121", "me", "", "/E/Games", false},
        {"--host without --user", false, {"", "127.0.0.1", {}, "/E"}, nullptr, "no user name", "", "", "", "", false},
        {"--host without --xbox-dir", false, {"", "127.0.0.1", "me"}, nullptr, "no games folder", "", "", "", "", false},
        {"flags win over config.txt", true, {"", "10.1.1.1", "root", "/"}, nullptr, nullptr, "10.1.1.1", "root", "secret", "/", true},
        {"QUAYLIFT_PASSWORD wins over config.txt", true, {}, "env pass", nullptr, "192.168.1.20", "xbox", "env pass", "/E/Games", true},
        {"--password-file wins over both", true, {"", {}, {}, {}, passwordFile}, "env pass", nullptr, "192.168.1.20", "xbox", "from file", "/E/Games", true},
        {"--password-file missing", true, {"", {}, {}, {}, folder / "nope"}, nullptr, "cannot read ", "", "", "", "", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.story);
        // A new folder for each row, so that a config.txt written for one row cannot be found by
        // the next.
        TempFolder here("quaylift-cli-here");
        if (row.configHere) {
            WriteTextFile(here / "config.txt", ConfigLine);
            ::chmod((here / "config.txt").c_str(), 0600);
        }
        // Declared after the temporary folder and so destroyed before it: the process has left the
        // folder by the time it is cleaned up.
        InFolder current(here.Path());
        SettingsOutcome outcome = ResolveSettings(row.flags, row.passwordVariable);
        if (row.error) {
            EXPECT_FALSE(outcome.Settings);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test and the rest, such as a temporary path, may vary.
            EXPECT_EQ(outcome.Error.rfind(row.error, 0), 0u) << outcome.Error;
            EXPECT_FALSE(outcome.Error.empty());
            continue;
        }
        // Stops the whole test, later rows included, because the lines below dereference the
        // settings.
        ASSERT_TRUE(outcome.Settings) << outcome.Error;
        EXPECT_EQ(outcome.Settings->Address, row.address);
        EXPECT_EQ(outcome.Settings->User, row.user);
        EXPECT_EQ(outcome.Settings->Password, row.password);
        // ConfigLine has /E/Games/ and the rows expect /E/Games: the slash at the end is dropped,
        // yet a plain / stays as it is.
        EXPECT_EQ(outcome.Settings->XboxDirectory, row.xboxDir);
        // The gigs figure has no flag, so it is there exactly when a config file was read.
        EXPECT_EQ(outcome.Settings->GigsAvailable.has_value(), row.hasGigs);
        EXPECT_TRUE(outcome.Warnings.empty());
    }
}

TEST(CliSettings, PasswordFileReadableByOthersIsWarnedAbout)
{
    TempFolder folder("quaylift-cli-settings");
    const std::string file = folder / "password";
    const struct {
        mode_t mode;
        // Read permission for the group or for others is enough for a warning; 0640 has the one,
        // 0604 the other.
        bool warned;
    } rows[] = {{0600, false}, {0400, false}, {0640, true}, {0644, true}, {0604, true}};
    for (const auto& row : rows) {
        // The mode is printed in decimal in a failure message: 0640 shows as 416.
        SCOPED_TRACE(row.mode);
        WriteTextFile(file, "pw\r\nsecond line");
        ::chmod(file.c_str(), row.mode);
        SettingsFlags flags{"", "127.0.0.1", "me", "/E", file};
        SettingsOutcome outcome = ResolveSettings(flags, nullptr);
        ASSERT_TRUE(outcome.Settings);
        // The password is the first line without its carriage return, so files with Windows line
        // ends work.
        EXPECT_EQ(outcome.Settings->Password, "pw");
        // A warning does not stop the run: the settings are returned either way.
        EXPECT_EQ(outcome.Warnings.size(), row.warned ? 1u : 0u);
        if (row.warned) {
            EXPECT_NE(outcome.Warnings[0].find("can be read by other users"), std::string::npos);
        }
    }
}

} // namespace
