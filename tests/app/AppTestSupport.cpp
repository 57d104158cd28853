/*
 * Runs the main window in a scratch folder against a server, and compares folder trees for the
 * tests. The constructor prepares the folders and the environment, OpenWindowWith writes the
 * settings and only then builds the window, and the list helpers work on that window. Copies run
 * beside the test, so WaitForCopyJobs pumps the window's loop until none is left. The destructor
 * relies on it too, before the window goes and the process's directory and environment are put
 * back.
 */
#include "AppTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/OperationQueue.h"
#include "app/TransferJob.h"
#include "config/Config.h"
#include "platform/fs/CurrentDirectory.h"

namespace fs = std::filesystem;

AppTest::AppTest()
{
    PreviousDirectory = GetCurrentDirectory();
    LocalGames = Work / "local games";
    fs::create_directories(LocalGames);
    fs::create_directories(Work / "exec");
    // The Trash of local deletes is the test's own.
    if (const char* data = std::getenv("XDG_DATA_HOME"))
        PreviousDataHome = data;
    setenv("XDG_DATA_HOME", (Work / "data").c_str(), 1);
}

AppTest::~AppTest()
{
    // Running jobs point at the window, so they have to end before it is destroyed.
    WaitForCopyJobs();
    Window.reset();
    SetCurrentDirectory(PreviousDirectory);
    // An empty saved value means the variable was not set, or was set to nothing; both end unset.
    if (PreviousDataHome.empty())
        unsetenv("XDG_DATA_HOME");
    else
        setenv("XDG_DATA_HOME", PreviousDataHome.c_str(), 1);
}

void AppTest::OpenWindow(FtpTestServer& server, float gigsAvailable)
{
    XboxGames = server.Root() + "/E/Games";
    fs::create_directories(XboxGames);
    // The password holds a blank, which config.txt keeps inside a value.
    OpenWindowWith(LocalGames, server.RemotePath("E/Games"), server.User(), server.Password(), server.Address(),
                   gigsAvailable);
}

void AppTest::OpenWindowWith(const std::string& localGames, const std::string& xboxDirectory, const std::string& user,
                             const std::string& password, const std::string& address, float gigsAvailable)
{
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // window is built.
    std::ofstream(Work / "exec/config.txt")
        << localGames << ", " << xboxDirectory << ", " << user << ", " << password << ", " << address << ", "
        << gigsAvailable;
    SetCurrentDirectory(Work / "exec");
    Window = std::make_unique<RecordingMainDlg>();
    Window->BeginModal();
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_TRUE(theConfig->IsLoaded());
    ASSERT_EQ(theConfig->GetXboxIP(), address);
}

void AppTest::WaitForCopyJobs()
{
    ASSERT_TRUE(Loop.PumpUntil([] { return RunningCopyJobs() == 0 && RunningOperations() == 0; },
                               std::chrono::seconds(120)));
}

void AppTest::Select(ListBox& list, const std::vector<std::string>& names)
{
    std::vector<int> positions;
    for (int i = 0; i < list.GetCount(); ++i)
        for (const std::string& name : names)
            if (MainDlg::GameNameFromEntry(list.GetText(i)) == name)
                positions.push_back(i);
    // A name that no entry bears leaves the count short: one name asked for and none found is 0
    // against 1, and nothing is selected.
    ASSERT_EQ(positions.size(), names.size());
    Window->UserSelects(list.GetDlgCtrlID(), positions);
}

std::vector<std::string> AppTest::Names(const ListBox& list) const
{
    std::vector<std::string> names;
    for (int i = 0; i < list.GetCount(); ++i)
        names.push_back(MainDlg::GameNameFromEntry(list.GetText(i)));
    return names;
}

std::vector<std::string> AppTest::Texts(const ListBox& list) const
{
    std::vector<std::string> texts;
    for (int i = 0; i < list.GetCount(); ++i)
        texts.push_back(list.GetText(i));
    return texts;
}

void AppTest::MakeGame(const std::string& folder, uint64_t xbeBytes, uint64_t mediaBytes)
{
    WritePatternFile(folder + "/default.xbe", xbeBytes);
    WritePatternFile(folder + "/media/intro.wmv", mediaBytes);
}

// The first pass compares kinds and contents, so the second has to look only for names that the
// second tree has and the first lacks.
bool SameTree(const std::string& first, const std::string& second)
{
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(first, error)) {
        const fs::path relative = fs::relative(entry.path(), first);
        const fs::path other = fs::path(second) / relative;
        if (entry.is_directory() ? !fs::is_directory(other) : !SameFileContent(entry.path(), other))
            return false;
    }
    for (const auto& entry : fs::recursive_directory_iterator(second, error))
        if (!fs::exists(fs::path(first) / fs::relative(entry.path(), second)))
            return false;
    return !error;
}

#include <algorithm>

#include "Sha256.h"

std::vector<xisotest::ManifestLine> DescribeTree(const std::string& folder)
{
    std::vector<xisotest::ManifestLine> lines;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        xisotest::ManifestLine line;
        line.path = "/" + fs::relative(entry.path(), folder).string();
        if (entry.is_directory()) {
            line.type = 'd';
            line.sha256 = "-";
        } else {
            const std::string bytes = ReadWholeFile(entry.path());
            line.size = bytes.size();
            line.sha256 = xisotest::Sha256Hex(bytes.data(), bytes.size());
        }
        lines.push_back(line);
    }
    // The iterator's order is unspecified, while the manifests are compared line by line.
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return lines;
}
