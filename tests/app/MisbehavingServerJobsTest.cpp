// The window's refreshes and copy jobs against a server that misbehaves on
// purpose, one fault class per case: what the user is told, what arrives,
// that nothing is written outside the local games folder, and that the
// next operation works once the server behaves again.

#include <filesystem>
#include <set>

#include "AppTestSupport.h"
#include "copyjob/CopyJob.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/TestTimeouts.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Action { Update, CopyFromXbox, DeleteXbox };

struct Step {
    Action Do;
    // One message box each, holding all of these parts; none when empty.
    std::vector<std::vector<std::string>> Messages;
    // After an Update: the Xbox list's texts. After a copy: the files of the
    // local Harbor folder with their sizes ("media/intro.wmv 100").
    std::vector<std::string> Expected;
};

struct FaultCase {
    const char* What;
    Misbehaviour Fault;
    std::string FaultPath;
    int FaultSkip = 0;
    int FaultTimes = 0;
    std::vector<Step> Steps;
    std::string FaultCommand = {};
    bool RefusePasv = false;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.What; }

const std::string Whole = "[0.0 gigs] Harbor";
const std::string Short = "[0.0 gigs, incomplete] Harbor";
const std::vector<std::string> AllFiles = {"default.xbe 3000", "media/intro.wmv 100"};
const Step GoodUpdate{Action::Update, {}, {Whole}};
const Step GoodCopy{Action::CopyFromXbox, {}, AllFiles};

const FaultCase Cases[] = {
    {"bad game names", Misbehaviour::BadNames, "/E/Games", 0, 0, {GoodUpdate, GoodCopy}},
    {"bad names in a game", Misbehaviour::BadNames, "/E/Games/Harbor", 0, 0,
     {GoodUpdate,
      {Action::CopyFromXbox,
       {{"Skipped \"../escape\"", "Skipped \"a/b\"", "Skipped \"a\\b\"", "Skipped \"nul?x\"",
         "Skipped \"" + std::string(117, 'n') + "...\""}},
       AllFiles}}},
    {"games listing refused", Misbehaviour::ListRefused, "/E/Games", 1, 1,
     {GoodUpdate, {Action::Update, {{"Couldn't list the games on the Xbox: ", "550"}}, {Whole}}, GoodUpdate}},
    {"games listing from a foreign peer", Misbehaviour::ForeignPeer, "/E/Games", 1, 1,
     {GoodUpdate, {Action::Update, {{"Couldn't list the games on the Xbox: "}}, {Whole}}, GoodUpdate}, "LIST"},
    {"games listing stalls", Misbehaviour::ListStall, "/E/Games", 1, 1,
     {GoodUpdate, {Action::Update, {{"Couldn't list the games on the Xbox: "}}, {Whole}}, GoodUpdate}},
    // EPRT, then the PORT the client falls back to; no passive mode either.
    {"data connections refused", Misbehaviour::PortRefused, "", 0, 2,
     {{Action::Update, {{"Couldn't list the games on the Xbox: ", "could not open a data connection to this PC"}}, {}},
      GoodUpdate},
     "", true},
    // The size takes one listing of media, the copy one.
    {"subfolder listing refused", Misbehaviour::ListRefused, "/E/Games/Harbor/media", 0, 2,
     {{Action::Update, {}, {Short}},
      {Action::CopyFromXbox, {{"Couldn't list folder /E/Games/Harbor/media on the Xbox: "}}, {"default.xbe 3000"}},
      GoodUpdate, GoodCopy}},
    // A folder that cannot be listed is not deleted and the user is told.
    {"delete with a subfolder that cannot be listed", Misbehaviour::ListRefused, "/E/Games/Harbor/media", 0, 0,
     {{Action::Update, {}, {Short}},
      {Action::DeleteXbox, {{"Couldn't list /E/Games/Harbor/media on the Xbox: "}}, {Short}}}},
    // Served well for the size's listing, then it stalls in the copy's (one
    // listing of each folder): the client gives the connection up after its
    // reply time-out.
    {"subfolder listing stalls", Misbehaviour::ListStall, "/E/Games/Harbor/media", 1, 1,
     {GoodUpdate,
      {Action::CopyFromXbox,
       {{"Copying Harbor: the connection to the Xbox was lost: ", "(0 of 1 files arrived)"}},
       {}},
      GoodCopy}},
    {"listing reply trickles past its deadline", Misbehaviour::Trickle, "/E/Games", 1, 1,
     {GoodUpdate, {Action::Update, {{"Couldn't list the games on the Xbox: "}}, {Whole}}, GoodUpdate}, "LIST"},
    // The faults of a download strike the copy's: the Update before it has
    // read default.xbe's headers for the game's identity (skipped once).
    // Struck there, they leave the list as it was and the game unknown.
    {"identity read cut with 426", Misbehaviour::Retr426, "/E/Games/Harbor/default.xbe", 0, 1, {GoodUpdate, GoodCopy}},
    {"connection dropped in an identity read", Misbehaviour::RetrDrop, "/E/Games/Harbor/default.xbe", 0, 1,
     {GoodUpdate, GoodCopy}},
    {"file cut with 426", Misbehaviour::Retr426, "/E/Games/Harbor/default.xbe", 1, 1,
     {GoodUpdate,
      {Action::CopyFromXbox, {{"Couldn't copy file default.xbe of Harbor: "}}, {"media/intro.wmv 100"}},
      GoodCopy}},
    {"file from a foreign peer", Misbehaviour::ForeignPeer, "/E/Games/Harbor/default.xbe", 1, 1,
     {GoodUpdate,
      {Action::CopyFromXbox, {{"Couldn't copy file default.xbe of Harbor: "}}, {"media/intro.wmv 100"}},
      GoodCopy}, "RETR"},
    // A download is whole only at its listed size, whatever the 226 says:
    // the file is not kept. It is tried once more at once, and cut again
    // (the fault strikes twice) while SIZE says the listed size.
    {"file short with 226", Misbehaviour::RetrShort, "/E/Games/Harbor/default.xbe", 1, 2,
     {GoodUpdate,
      {Action::CopyFromXbox,
       {{"Couldn't copy file default.xbe of Harbor: the data connection ended after 1500 of the 3000 bytes listed"}},
       {"media/intro.wmv 100"}},
      GoodCopy}},
    {"file long with 226", Misbehaviour::RetrLong, "/E/Games/Harbor/default.xbe", 1, 1,
     {GoodUpdate,
      {Action::CopyFromXbox,
       {{"Couldn't copy file default.xbe of Harbor: the server sent 4000 bytes instead of the 3000 listed"}},
       {"media/intro.wmv 100"}},
      GoodCopy}},
    {"connection dropped in a file", Misbehaviour::RetrDrop, "/E/Games/Harbor/default.xbe", 1, 1,
     {GoodUpdate,
      {Action::CopyFromXbox,
       {{"Copying Harbor: the connection to the Xbox was lost: ", "(1 of 2 files arrived)"}},
       {"media/intro.wmv 100"}},
      GoodCopy}},
};

class MisbehavingServerJobs : public AppTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    // Every path below Work outside the local games folder, with its size.
    std::set<std::string> OutsideLocalGames() const
    {
        std::set<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(Work.Path())) {
            const std::string relative = fs::relative(entry.path(), Work.Path()).string();
            if (relative.rfind("local games", 0) == 0)
                continue;
            paths.insert(relative + (entry.is_regular_file() ? " " + std::to_string(entry.file_size()) : "/"));
        }
        return paths;
    }

    std::vector<std::string> LocalHarbor() const
    {
        std::vector<std::string> files;
        const fs::path harbor = fs::path(LocalGames) / "Harbor";
        if (!fs::exists(harbor))
            return files;
        for (const auto& entry : fs::recursive_directory_iterator(harbor))
            if (entry.is_regular_file())
                files.push_back(fs::relative(entry.path(), harbor).string() + " " +
                                std::to_string(entry.file_size()));
        std::sort(files.begin(), files.end());
        return files;
    }
};

TEST_P(MisbehavingServerJobs, EachFaultIsToldAndNothingLeavesTheGamesFolder)
{
    const FaultCase& c = GetParam();
    // Only the faults that end in a time-out wait for one.
    const bool waitsOut = c.Fault == Misbehaviour::ListStall || c.Fault == Misbehaviour::Trickle;
    ScopedInternetTimeouts timeouts(waitsOut ? InternetTimeouts{2s, 2s} : PatientTimeouts());
    // What a job tells once it has no attempt left: here it has none after
    // the first (the recovery itself is the copy engine's tests' matter).
    ScopedReconnectWaits noSecondAttempt({});
    MisbehavingOptions options;
    options.Fault = c.Fault;
    options.FaultPath = c.FaultPath;
    options.FaultSkip = c.FaultSkip;
    options.FaultTimes = c.FaultTimes;
    options.RefusePasv = c.RefusePasv;
    options.FaultCommand = c.FaultCommand;
    options.CutBytes = 1500;
    MisbehavingServer server(options);
    WriteTextFile(server.Root() + "/E/Games/Harbor/default.xbe", std::string(3000, 'x'));
    WriteTextFile(server.Root() + "/E/Games/Harbor/media/intro.wmv", std::string(100, 'm'));
    WriteTextFile(Work / "sentinel/keep.txt", "keep");
    OpenWindow(server);
    const std::set<std::string> outside = OutsideLocalGames();

    int index = 0;
    for (const Step& step : c.Steps) {
        SCOPED_TRACE(std::string(c.What) + ", step " + std::to_string(index++));
        Messages.Clear();
        if (step.Do == Action::Update) {
            Click(IDC_UPDATE);
            EXPECT_EQ(Texts(Window->XboxList), step.Expected);
        } else if (step.Do == Action::DeleteXbox) {
            Window->XboxList.SetSel(-1, true);
            Click(IDC_DELETE_XBOX);
            EXPECT_EQ(Texts(Window->XboxList), step.Expected);
            EXPECT_TRUE(PathExists(server.Root() + "/E/Games/Harbor/media/intro.wmv"));
        } else {
            fs::remove_all(fs::path(LocalGames) / "Harbor");
            Window->XboxList.SetSel(-1, true);
            Window->UserClicks(IDC_COPY_FROM_XBOX);
            WaitForCopyJobs();
            EXPECT_EQ(LocalHarbor(), step.Expected);
        }
        const std::vector<std::string> texts = Messages.Texts();
        ASSERT_EQ(texts.size(), step.Messages.size()) << (texts.empty() ? "" : texts.front());
        for (size_t i = 0; i < texts.size(); ++i)
            for (const std::string& part : step.Messages[i])
                EXPECT_NE(texts[i].find(part), std::string::npos) << "\"" << part << "\" not in: " << texts[i];
        EXPECT_EQ(OutsideLocalGames(), outside) << "something was written outside the local games folder";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, MisbehavingServerJobs, ::testing::ValuesIn(Cases), [](const auto& info) {
    std::string name = info.param.What;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

} // namespace
