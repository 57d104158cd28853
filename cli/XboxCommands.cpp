// The commands on the Xbox: each makes a client on the endpoint it was given,
// connects, works and disconnects. Copies run through the copy engine.

#include "cli/XboxCommands.h"

#include "cli/CliCopyObserver.h"
#include "cli/CliMessages.h"
#include "cli/ExitStatus.h"
#include "cli/IsoCommands.h"
#include "cli/NameText.h"
#include "copyjob/CopyJob.h"
#include "copyjob/JobSummary.h"
#include "copyjob/TransferRate.h"
#include "ftp/XboxFtp.h"
#include "platform/inet/InternetException.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

namespace {

std::string JoinXboxPath(const std::string& folder, const std::string& name)
{
    return (folder == "/" ? std::string("/") : folder + "/") + name;
}

XboxEndpoint EndpointOf(const XboxSettings& settings)
{
    XboxEndpoint endpoint;
    endpoint.Address = settings.Address;
    endpoint.User = settings.User;
    endpoint.Password = settings.Password;
    endpoint.XboxDirectory = settings.XboxDirectory;
    return endpoint;
}

// An entry's gigs as the window shows them: whole units of 1,024,000 bytes,
// a thousandth of a gig each, in single precision.
float EntryGigs(uint64_t bytes)
{
    return static_cast<float>(bytes / 1024000) * 0.001f;
}

std::string Formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A client on the context's endpoint, connected while it lives; the
// connection's failure has been told (through the messages) when it is not.
class Session {
public:
    explicit Session(XboxCommandContext& context) : Ftp(EndpointOf(context.Settings))
    {
        context.Messages.SetSubject(context.Settings.Address);
        Connected = Ftp.Connect();
        context.Messages.SetSubject("");
    }
    ~Session()
    {
        if (Connected)
            Ftp.Disconnect();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Connected = false;
    XboxFtp Ftp;

    FtpConnection& Connection() { return *Ftp.GetConnection(); }
    bool Exists(const std::string& folder) { return Connection().SetCurrentDirectory(folder); }
};

nlohmann::json GameJson(const std::string& name, uint64_t size)
{
    bool escaped = false;
    nlohmann::json object;
    object["name"] = JsonName(name, escaped);
    object["size"] = size;
    if (escaped)
        object["name_escaped"] = true;
    return object;
}

std::string Absolute(const std::string& path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// The last component of a path, trailing separators ignored.
std::string BaseName(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsInIso(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".iso";
}

uint64_t LocalTreeBytes(const std::string& folder)
{
    return LocalGameBytes(folder);
}

// The Xbox side's free bytes as the window reckons them: config.txt's gigs
// figure less the games listed there, gigs of 1,024,000,000 bytes. Nothing
// without a figure (then said once); false when the Xbox cannot be reached.
bool ReckonXboxFreeBytes(XboxCommandContext& context, std::optional<uint64_t>& freeBytes)
{
    const std::optional<float> gigs = context.Settings.GigsAvailable;
    if (!gigs || *gigs <= 0.0f) {
        context.Err << ProgramName << ": no gigs figure without config.txt; free space not checked\n";
        return true;
    }
    Session session(context);
    if (!session.Connected)
        return false;
    const std::string& folder = context.Settings.XboxDirectory;
    double listed = 0;
    if (session.Exists(folder)) {
        FolderList names;
        session.Ftp.ListSubdirectories(folder, names);
        for (const std::string& name : names)
            listed += EntryGigs(session.Ftp.GetTreeSize(JoinXboxPath(folder, name)));
    }
    const double free = static_cast<double>(*gigs) - listed;
    freeBytes = free > 0 ? static_cast<uint64_t>(free * 1024000000.0) : 0;
    return true;
}

// Runs a plan and writes its report, ending with the job's summary line; the
// exit status.
int RunPlan(XboxCommandContext& context, const CopyPlan& plan, bool skippedSome, const CopyAnswers& answers,
            const CopyJobOptions& options = CopyJobOptions())
{
    ProgressDisplay display(context.Err, context.Progress, context.Columns);
    CliCopyObserver observer(display, context.Err, context.In, answers);
    XboxFtp ftp(EndpointOf(context.Settings));
    context.Messages.SetSubject(context.Settings.Address);
    context.Messages.SetBeforeMessage([&display] { display.BreakLine(); });
    CopyReport report = RunCopyJob(plan, ftp, observer, context.Stop, options);
    context.Messages.SetBeforeMessage({});
    context.Messages.SetSubject("");
    const auto summary = [&] {
        if (context.Progress != ProgressDisplay::Mode::Quiet)
            context.Err << SummaryLine(report) << "\n";
    };
    if (report.Cancelled) {
        summary();
        return ExitItemFailed;
    }
    if (!report.Connected && !context.Stop.stop_requested()) {
        summary();
        return ExitNoConnection;
    }

    for (const CopyProblem& problem : report.Problems)
        context.Messages.Say(problem.Game + ": " + problem.Text);
    if (report.Lost)
        context.Messages.Say(ConnectionLossText(*report.Lost));

    std::size_t complete = 0;
    for (const GameReport& game : report.Games)
        complete += game.Complete ? 1 : 0;
    if (report.Stopped || context.Stop.stop_requested())
        context.Err << ProgramName << ": stopped; the file in transfer was removed\n";
    summary();
    if (report.Stopped || context.Stop.stop_requested())
        return ExitInterrupted;
    return report.AllArrived() && complete == plan.Games.size() && !skippedSome ? ExitDone : ExitItemFailed;
}

} // namespace

int XboxList(XboxCommandContext& context, bool json)
{
    Session session(context);
    if (!session.Connected)
        return ExitNoConnection;
    const std::string& folder = context.Settings.XboxDirectory;
    if (!session.Exists(folder)) {
        context.Messages.Say("cannot enter " + folder + " on the Xbox");
        return ExitItemFailed;
    }
    FolderList names;
    session.Ftp.ListSubdirectories(folder, names);
    std::vector<std::pair<std::string, uint64_t>> games;
    for (const std::string& name : names)
        games.emplace_back(name, session.Ftp.GetTreeSize(JoinXboxPath(folder, name)));

    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [name, size] : games)
            list.push_back(GameJson(name, size));
        context.Out << list.dump(2) << "\n";
        return ExitDone;
    }
    float sum = 0.0f;
    for (const auto& [name, size] : games) {
        context.Out << Formatted("[%.1f gigs] ", EntryGigs(size)) << PrintableName(name) << "\n";
        sum += EntryGigs(size);
    }
    if (context.Settings.GigsAvailable)
        context.Out << Formatted("%.2f gigs free", *context.Settings.GigsAvailable - sum) << "\n";
    else
        context.Err << ProgramName << ": no gigs figure without config.txt; free space not shown\n";
    return ExitDone;
}

int XboxDu(XboxCommandContext& context, const std::string& game, bool json)
{
    Session session(context);
    if (!session.Connected)
        return ExitNoConnection;
    const std::string path = JoinXboxPath(context.Settings.XboxDirectory, game);
    if (!session.Exists(path)) {
        context.Messages.Say("no game " + game + " on the Xbox");
        return ExitItemFailed;
    }
    const uint64_t size = session.Ftp.GetTreeSize(path);
    if (json)
        context.Out << nlohmann::json::array({GameJson(game, size)}).dump(2) << "\n";
    else
        context.Out << size << "\t" << PrintableName(game) << "\n";
    return ExitDone;
}

int XboxPut(XboxCommandContext& context, const std::vector<std::string>& paths, bool yes, bool resume)
{
    CopyPlan plan;
    bool skipped = false;
    for (const std::string& given : paths) {
        const std::string path = Absolute(given);
        struct stat info {};
        const std::string name = BaseName(path);
        PlannedGame game;
        game.Name = name;
        game.Source = path;
        game.Direction = CopyDirection::ToXbox;
        if (::stat(path.c_str(), &info) != 0) {
            context.Messages.Say(given + ": " + std::strerror(errno));
            skipped = true;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            game.Kind = GameKind::Folder;
            game.Destination = JoinXboxPath(context.Settings.XboxDirectory, name);
            game.Size = LocalTreeBytes(path);
        } else if (S_ISREG(info.st_mode) && EndsInIso(name) && name.size() > 4) {
            game.Kind = GameKind::Image;
            game.Destination = JoinXboxPath(context.Settings.XboxDirectory, name.substr(0, name.size() - 4));
            context.Messages.SetSubject(given);
            const int before = context.Messages.Count();
            game.Size = ImageContentBytes(path);
            context.Messages.SetSubject("");
            if (context.Messages.Count() != before) {  // "Not a valid xbox iso" and the like
                skipped = true;
                continue;
            }
        } else {
            context.Messages.Say(given + ": neither a game folder nor an .iso image");
            skipped = true;
            continue;
        }
        plan.Games.push_back(game);
    }
    if (plan.Games.empty())
        return ExitItemFailed;
    CopyJobOptions options;
    if (!ReckonXboxFreeBytes(context, options.XboxFreeBytes))
        return ExitNoConnection;
    return RunPlan(context, plan, skipped, {context.Interactive, yes, resume}, options);
}

int XboxGet(XboxCommandContext& context, const std::vector<std::string>& games, const std::string& toDir, bool yes,
            bool resume)
{
    const std::string target = Absolute(toDir);
    if (::mkdir(target.c_str(), 0777) != 0 && errno != EEXIST) {
        context.Messages.Say("cannot create " + toDir + ": " + std::strerror(errno));
        return ExitItemFailed;
    }
    CopyPlan plan;
    bool skipped = false;
    {
        Session session(context);
        if (!session.Connected)
            return ExitNoConnection;
        for (const std::string& name : games) {
            PlannedGame game;
            game.Name = name;
            game.Direction = CopyDirection::FromXbox;
            game.Kind = GameKind::Folder;
            game.Source = JoinXboxPath(context.Settings.XboxDirectory, name);
            game.Destination = target + "/" + name;
            if (!session.Exists(game.Source)) {
                context.Messages.Say("no game " + name + " on the Xbox");
                skipped = true;
                continue;
            }
            game.Size = session.Ftp.GetTreeSize(game.Source);
            plan.Games.push_back(game);
        }
    }
    if (plan.Games.empty())
        return ExitItemFailed;
    return RunPlan(context, plan, skipped, {context.Interactive, yes, resume});
}

int XboxRm(XboxCommandContext& context, const std::vector<std::string>& games, bool yes)
{
    std::vector<std::string> chosen;
    bool refused = false;
    if (yes) {
        chosen = games;
    } else if (!context.Interactive) {
        for (const std::string& game : games)
            context.Messages.Say("not deleting " + game + ": no terminal to ask on (give --yes)");
        return ExitItemFailed;
    } else {
        for (const std::string& game : games) {
            context.Err << "Delete " << PrintableName(game) << "? This cannot be undone. [y/N] " << std::flush;
            std::string answer;
            if (!std::getline(context.In, answer))
                answer.clear();
            if (answer == "y" || answer == "Y" || answer == "yes")
                chosen.push_back(game);
            else
                refused = true;
        }
    }
    if (chosen.empty())
        return refused ? ExitItemFailed : ExitDone;

    Session session(context);
    if (!session.Connected)
        return ExitNoConnection;
    bool failed = refused;
    const std::string& folder = context.Settings.XboxDirectory;
    for (const std::string& game : chosen) {
        const std::string path = JoinXboxPath(folder, game);
        if (!session.Exists(path)) {
            context.Messages.Say("no game " + game + " on the Xbox");
            failed = true;
            continue;
        }
        session.Ftp.DeleteTree(path);
        session.Connection().SetCurrentDirectory(folder);
        session.Connection().RemoveDirectory(path);
        // The server may have refused some of it: what is left says so.
        if (session.Exists(path)) {
            context.Messages.Say(game + ": could not be deleted completely");
            failed = true;
        }
    }
    return failed ? ExitItemFailed : ExitDone;
}

int XboxMv(XboxCommandContext& context, const std::string& oldName, const std::string& newName)
{
    Session session(context);
    if (!session.Connected)
        return ExitNoConnection;
    const std::string& folder = context.Settings.XboxDirectory;
    if (!session.Exists(JoinXboxPath(folder, oldName))) {
        context.Messages.Say("no game " + oldName + " on the Xbox");
        return ExitItemFailed;
    }
    // Some servers replace what the new name names: never ask them to.
    FolderList folders;
    FileList files;
    session.Ftp.ListSubdirectories(folder, folders);
    session.Ftp.ListFiles(folder, files);
    const bool taken = std::find(folders.begin(), folders.end(), newName) != folders.end() ||
                       std::any_of(files.begin(), files.end(), [&](const FileEntry& f) { return f.Name == newName; });
    if (taken) {
        context.Messages.Say(newName + " already exists on the Xbox");
        return ExitItemFailed;
    }
    if (!session.Exists(folder) || !session.Connection().Rename(oldName, newName) ||
        !session.Exists(JoinXboxPath(folder, newName))) {
        context.Messages.Say("could not rename " + oldName + " to " + newName);
        return ExitItemFailed;
    }
    return ExitDone;
}

int XboxLaunch(XboxCommandContext& context, const std::string& game)
{
    Session session(context);
    if (!session.Connected)
        return ExitNoConnection;
    const std::string path = JoinXboxPath(context.Settings.XboxDirectory, game);
    if (!session.Exists(path)) {
        context.Messages.Say("no game " + game + " on the Xbox");
        return ExitItemFailed;
    }
    try {
        session.Connection().Command("execute default.xbe");
    } catch (const InternetException& error) {
        context.Messages.Say(game + ": " + error.GetErrorMessage());
        return ExitItemFailed;
    }
    return ExitDone;
}
