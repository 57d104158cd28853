// Saving from the Setup dialog into whatever stands at config.txt: a file of
// another user (or a link to one) never receives the password; a link to a
// file of one's own is written through; what was loaded loads again.
//
// A file of another user can only be made by the superuser: as root the test
// hands such files to "nobody"; as anyone else those rows are skipped.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "config/Config.h"
#include "config/ConfigDlg.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ModalRunner.h"
#include "resources/Resources.h"

namespace {

using namespace std::string_literals;

ConfigValues Snapshot(const Config& config)
{
    return {config.GetLocalDirectory(), config.GetXboxDirectory(), config.GetXboxLoginName(),
            config.GetXboxPassword(), config.GetXboxIP(), config.GetGigsAvailable()};
}

struct Owner {
    uid_t uid;
    gid_t gid;
};

// The second user: "nobody", or its usual ids where it has no entry.
Owner SecondUser()
{
    if (const passwd* entry = getpwnam("nobody"))
        return {entry->pw_uid, entry->pw_gid};
    return {65534, 65534};
}

struct FileState {
    std::string contents;
    mode_t mode = 0;
    uid_t uid = 0;
};

FileState StateOf(const std::string& path)
{
    FileState state;
    std::ifstream in(path, std::ios::binary);
    state.contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        state.mode = info.st_mode & 07777;
        state.uid = info.st_uid;
    }
    return state;
}

enum class Layout {
    OwnFile,          // config.txt is a file of ours
    OthersFile,       // config.txt is a file of the second user
    LinkToOthers,     // config.txt links to a file of the second user
    LinkToOwn,        // config.txt links to a file of ours in another folder
};

struct SaveRow {
    const char* what;
    Layout layout;
    std::string before;         // the file's contents before Setup
    ConfigValues loaded;        // what the record holds after reading it
    bool saved;                 // whether OK writes the file
    ConfigValues after;         // what the record holds after Setup's re-read
};

const std::string UsualLine = "C:\\Games, /E/Games, xbox, secret, 192.168.0.2, 20.000000";
const ConfigValues Usual{"C:\\Games", "/E/Games", "xbox", "secret", "192.168.0.2", 20.0f};
const ConfigValues Changed{"C:\\Games", "/E/Games", "xbox", "changed", "192.168.0.2", 20.0f};
const ConfigValues NulFirst{"", "/E/Games", "xbox", "secret", "192.168.0.2", 20.0f};
const ConfigValues NulFirstChanged{"", "/E/Games", "xbox", "changed", "192.168.0.2", 20.0f};

const SaveRow SaveRows[] = {
    {"a file of one's own", Layout::OwnFile, UsualLine, Usual, true, Changed},
    {"a file of another user", Layout::OthersFile, UsualLine, Usual, false, Usual},
    {"a link to a file of another user", Layout::LinkToOthers, UsualLine, Usual, false, Usual},
    {"a link to a file of one's own", Layout::LinkToOwn, UsualLine, Usual, true, Changed},
    {"a first value that starts with a NUL", Layout::OwnFile, "\0C:\\Games, /E/Games, xbox, secret, 192.168.0.2, 20"s,
     NulFirst, true, NulFirstChanged},
    {"a NUL first value behind a link", Layout::LinkToOwn, "\0, /E/Games, xbox, secret, 192.168.0.2, 20"s, NulFirst,
     true, NulFirstChanged},
};

bool NeedsSecondUser(Layout layout)
{
    return layout == Layout::OthersFile || layout == Layout::LinkToOthers;
}

// The Setup command's own steps: the dialog filled from the record and run,
// then config.txt read again whatever closed it.
bool RunSetup(Config& config)
{
    ConfigDlg dialog;
    dialog.LoadFromConfig(&config);
    dialog.DoModal();
    return config.ReadConfigFile();
}

// Sets the row's file up, loads it, runs Setup with a new password typed and
// OK pressed, and checks what became of the file and the record.
void CheckSave(const SaveRow& row)
{
    SCOPED_TRACE(row.what);
    ConfigFolder folder, elsewhere;
    const bool linked = row.layout == Layout::LinkToOthers || row.layout == Layout::LinkToOwn;
    const std::string target = linked ? elsewhere.File() : folder.File();
    {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out << row.before;
    }
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    if (NeedsSecondUser(row.layout)) {
        const Owner second = SecondUser();
        ASSERT_EQ(chown(target.c_str(), second.uid, second.gid), 0);
    }
    if (linked) {
        ASSERT_EQ(symlink(target.c_str(), folder.File().c_str()), 0);
    }
    const FileState original = StateOf(target);

    Config config;
    config.SetExecDirectory(folder.Path());
    ASSERT_TRUE(config.ReadConfigFile());
    EXPECT_EQ(Snapshot(config), row.loaded);

    MessageRecorder messages;
    ScriptedModalRunner runner;
    runner.Expect(IDD_SETUP, [](Dialog& d) {
        d.UserTypes(IDC_SETUP_PASSWORD, "changed");
        d.UserPressesEnter();
    });
    EXPECT_TRUE(RunSetup(config)) << "what Setup leaves behind loads";
    EXPECT_EQ(Snapshot(config), row.after);

    const FileState now = StateOf(target);
    EXPECT_EQ(now.uid, original.uid) << "the file keeps its owner";
    if (row.saved) {
        EXPECT_TRUE(messages.Texts().empty());
        EXPECT_NE(now.contents, original.contents);
        EXPECT_EQ(now.mode, 0600u);
    } else {
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Can't write config file!"});
        EXPECT_EQ(now.contents, original.contents) << "nothing is written";
        EXPECT_EQ(now.mode, original.mode);
    }
    if (linked) {
        struct stat link {};
        ASSERT_EQ(lstat(folder.File().c_str(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays a link";
    }
    EXPECT_EQ(folder.EntryCount(), 1u) << "no temporary file is left";
}

TEST(SetupSave, FilesOfOneselfAreWrittenAndLoadAgain)
{
    for (const SaveRow& row : SaveRows) {
        if (!NeedsSecondUser(row.layout))
            CheckSave(row);
    }
}

TEST(SetupSave, FilesOfAnotherUserAreLeftAlone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a file to a second user (\"nobody\")";
    for (const SaveRow& row : SaveRows) {
        if (NeedsSecondUser(row.layout))
            CheckSave(row);
    }
}

} // namespace
