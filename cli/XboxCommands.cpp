// The commands on the Xbox: each makes a client on the endpoint it was given,
// connects, works and disconnects. Copies run through the copy engine.

#include "cli/XboxCommands.h"
#include "platform/fs/LocalPath.h"

#include "cli/CliConnectFailure.h"
#include "cli/CliCopyObserver.h"
#include "cli/CliMessages.h"
#include "cli/ExitStatus.h"
#include "cli/IdentityText.h"
#include "cli/InfoCommand.h"
#include "cli/IsoCommands.h"
#include "cli/ImageSetText.h"
#include "cli/NameText.h"
#include "copyjob/CopyJob.h"
#include "copyjob/GameIdentity.h"
#include "copyjob/JobSummary.h"
#include "copyjob/TransferRate.h"
#include "copyjob/XboxGames.h"
#include "ftp/XboxFtp.h"
#include "localdisk/LocalGameWalk.h"
#include "platform/inet/FtpConnection.h"
#include "platform/inet/InternetException.h"
#include "platform/ui/TextFormat.h"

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

// The endpoint carries just what a connection needs; the other settings (gigs figure, launcher,
// send as image) are read by the commands themselves. The result is a copy, so a client built from
// it does not depend on the context.
XboxEndpoint EndpointOf(const XboxSettings& settings)
{
    XboxEndpoint endpoint;
    endpoint.Address = settings.Address;
    endpoint.User = settings.User;
    endpoint.Password = settings.Password;
    endpoint.XboxDirectory = settings.XboxDirectory;
    return endpoint;
}

// A client on the context's endpoint, connected while it lives; the
// connection's failure has been told when it is not.
class Session {
public:
    // A failed connection does not throw: the object is built all the same, so a command has to
    // look at Connected before it uses Ftp. Each command turns false into ExitNoConnection and
    // says nothing more, because the reason has been said here.
    explicit Session(XboxCommandContext& context) : Ftp(EndpointOf(context.Settings))
    {
        Connected = Ftp.Connect();
        if (!Connected && Ftp.LastConnectFailure())
            context.Messages.Say(CliConnectFailureText(*Ftp.LastConnectFailure()));
    }
    ~Session()
    {
        // Connected also says who ends the connection. RunPlan clears it once a job has ended the
        // session, so that the destructor does not disconnect a second time; an early return from
        // a command leaves it set and is cleaned up here.
        if (Connected)
            Ftp.Disconnect();
    }
    // A copy would disconnect the same session once more when it ends.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Connected = false;
    XboxFtp Ftp;
};

// The two flags are written only when something deviates: an object without "name_escaped" holds
// the name as it is, and one without "complete" holds the full size. A wholly measured game of
// 1000 bytes with a plain name gives just "name" and "size": 1000.
nlohmann::json GameJson(const std::string& name, const XboxGameSize& size)
{
    bool escaped = false;
    nlohmann::json object;
    object["name"] = JsonName(name, escaped);
    object["size"] = size.Bytes;
    if (escaped)
        object["name_escaped"] = true;
    if (!size.Complete)
        object["complete"] = false;
    return object;
}

// The identity of a game on the connection in hand. A connection that is
// gone makes it a failed reading (ConnectionGone), also where the reader
// came back with nothing found: without a connection, nothing is known of
// what the game holds. A stop shows in the context's token.
struct XboxIdentityRead {
    GameIdentity Identity;
    bool ConnectionGone = false;
};
// files: the game folder's files as a whole listing of it gave them (its
// measuring), when there is one: the folder is not listed again.
XboxIdentityRead ReadIdentityOnXbox(XboxFtp& ftp, const std::string& name, bool pictures,
                                    const std::vector<FtpListEntry>* files = nullptr)
{
    XboxIdentityRead read;
    try {
        // The pointer, not the list's length, decides: an empty list still counts as a listing
        // that was made, and only a null pointer makes the reader list the folder itself.
        read.Identity = files != nullptr ? ReadXboxGameIdentity(ftp, name, *files, pictures)
                                         : ReadXboxGameIdentity(ftp, name, pictures);
    } catch (const InternetException& error) {
        read.Identity = {};
        read.Identity.Failure = error.GetErrorMessage();
        read.ConnectionGone = true;
        return read;
    }
    const FtpConnection* connection = ftp.GetConnection();
    // This catches a loss that raised no exception. "No default.xbe and no failure" is believed
    // only while the connection is still usable; otherwise it would pass for a game without one.
    // An identity that was found is kept, even if the connection went down right after.
    if (!read.Identity.HasXbe && read.Identity.Failure.empty() && (connection == nullptr || !connection->IsUsable())) {
        read.Identity.Failure = "the connection to the Xbox was lost";
        read.ConnectionGone = true;
    }
    return read;
}

// The identities of the games, for their JSON objects: one per name, in
// order (unknown where none was read). A default.xbe that could not be read
// is said and makes the command fail; a connection that is gone ends the
// reading there, and so does a stop (Stopped).
struct ListedIdentities {
    std::vector<GameIdentity> Identities;
    bool Failed = false;
    bool Stopped = false;
};
ListedIdentities ReadListedIdentities(XboxCommandContext& context, XboxFtp& ftp, const std::vector<XboxGame>& games)
{
    ListedIdentities listed;
    std::vector<std::string> names;
    for (const XboxGame& game : games)
        names.push_back(game.Name);
    // The full length is set before anything is read, so each early return below still leaves one
    // entry per game. XboxList indexes this list alongside its games and XboxDu takes the front,
    // both without checking the length.
    listed.Identities.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        XboxIdentityRead read;
        // A game measured whole has its folder's files at hand; one that
        // was not is listed again, so that a failure says what it is.
        const XboxGameSize& size = games[i].Size;
        // The pointer leads into the caller's games, which stay unchanged for the whole loop. An
        // incomplete size passes null, since its file list may lack the very file that is looked
        // for.
        if (!context.Stop.stop_requested())
            read = ReadIdentityOnXbox(ftp, names[i], false, size.Complete ? &size.Files : nullptr);
        // Asked after the reading as well as before it: a stop can cut a reading short, and its
        // result is then dropped unsaid instead of being reported as a default.xbe that could not
        // be read.
        if (context.Stop.stop_requested()) {
            listed.Stopped = true;
            return listed;
        }
        listed.Identities[i] = std::move(read.Identity);
        if (listed.Identities[i].Failure.empty())
            continue;
        context.Messages.Say(names[i] + ": " + UnknownIdentityText(names[i], listed.Identities[i]));
        listed.Failed = true;
        // The games not yet tried. With five games and the connection lost at i = 1, left is 5 - 1
        // - 1 = 3, and one line speaks for those three instead of three equal failures. At the
        // last game left is 0 and nothing is added. A failure with the connection still up goes on
        // to the next game.
        const std::size_t left = names.size() - i - 1;
        if (read.ConnectionGone && left != 0) {
            context.Messages.Say("the default.xbe of " + std::to_string(left) +
                                 (left == 1 ? " more game" : " more games") + " after " + names[i] +
                                 " could not be read: " + listed.Identities[i].Failure);
            return listed;
        }
    }
    return listed;
}

// What the command line says of a path it will not copy.
std::string RefusalText(const std::string& given, const PlanOutcome& planned)
{
    switch (planned.Refusal) {
    case PlanRefusal::Missing:
        return given + ": " + planned.SystemText;
    case PlanRefusal::ImageWithoutName:
        return given + ": an image needs a name before .iso (it names the game's folder on the Xbox)";
    case PlanRefusal::UnsafeName:
        return given + ": not a name a game folder can have";
    case PlanRefusal::BrokenSet:
        return given + ": " + ImageSetProblemText(planned.SetProblem, planned.Part) + "; not copied";
    case PlanRefusal::NotAGame:
    case PlanRefusal::None:
        break;
    }
    return given + ": neither a game folder nor an .iso image";
}

// The listing's failure, said; the exit status it makes.
int ListingFailed(XboxCommandContext& context, const XboxGameNames& listing)
{
    // The connection worked if this is reached, so both cases give ExitItemFailed and not
    // ExitNoConnection. A missing folder gets its own words because the cause is then usually the
    // configured directory.
    if (listing.FolderMissing)
        context.Messages.Say("cannot enter " + context.Settings.XboxDirectory + " on the Xbox");
    else
        context.Messages.Say("couldn't list the games on the Xbox: " + listing.Failure);
    return ExitItemFailed;
}

// What the listing left out, said; true when a game may be missing.
bool SayLeftOut(XboxCommandContext& context, const XboxGameNames& listing)
{
    if (listing.Unreadable.Any())
        context.Messages.Say("the games folder's listing holds " + UnreadableLinesText(listing.Unreadable) +
                             "; a game may be missing from this list");
    if (listing.Refused != 0)
        context.Messages.Say("left out " + std::to_string(listing.Refused) +
                             (listing.Refused == 1 ? " entry" : " entries") +
                             " of the games folder whose name cannot name a game");
    // Refused entries are told but do not count here: their names cannot name a game, so no game
    // is lost with them. An unreadable line could have been one, and XboxList then ends with
    // ExitItemFailed.
    return listing.Unreadable.Any();
}

// The Xbox side's free bytes as the window reckons them: config.txt's gigs
// figure less the games listed there, on the session in hand. Nothing when
// there is no figure or the games cannot all be measured (then said once).
//
// identities, when given, receives who each game on the Xbox is, read on the
// same session (without pictures).
void ReckonFreeBytes(XboxCommandContext& context, XboxFtp& ftp, std::optional<uint64_t>& freeBytes,
                     std::vector<XboxGameIdentity>* identities)
{
    const std::optional<float> gigs = context.Settings.GigsAvailable;
    // XboxPut also comes here just for the identities. Without a usable figure the sizes serve no
    // purpose, so the games are not measured and freeBytes stays as it was.
    if (!gigs || *gigs <= 0.0f) {
        if (identities != nullptr)
            *identities = ReadXboxGameIdentities(ftp, context.Stop);
        return;
    }
    const XboxGames games = ListXboxGames(ftp, {}, context.Stop);
    // Measuring listed each game's folder: the identities need no listing more.
    if (identities != nullptr)
        *identities = ReadXboxGameIdentities(ftp, games, context.Stop);
    std::vector<uint64_t> bytes;
    // One gap spoils the whole figure: a game that is missing or measured short would make the
    // Xbox look emptier than it is. So each game must be complete and the listing must have no
    // unreadable line.
    bool complete = games.Listing.Listed && !games.Stopped && !games.Listing.Unreadable.Any();
    for (const XboxGame& game : games.Games) {
        bytes.push_back(game.Size.Bytes);
        complete = complete && game.Size.Complete;
    }
    // A missing games folder is no measuring failure, and the reckoning goes on with the sizes
    // gathered. In the other incomplete cases freeBytes stays empty, and the identities filled
    // above remain valid for the caller.
    if (!complete && !games.Listing.FolderMissing) {
        context.Err << ProgramName << ": free space not checked: "
                    << (games.Listing.Listed ? std::string("not every game on the Xbox could be measured")
                                             : "couldn't list the games on the Xbox: " + games.Listing.Failure)
                    << "\n";
        return;
    }
    freeBytes = ReckonXboxFreeBytes(gigs, bytes);
}

// Runs a plan and writes its report, ending with the job's summary line; the
// exit status.
// held: the command's session, when it has one already (the job goes on on
// it and ends it); without one the job connects.
int RunPlan(XboxCommandContext& context, Session* held, const CopyPlan& plan, bool skippedSome,
            const CopyAnswers& answers, CopyJobOptions options = CopyJobOptions())
{
    ProgressDisplay display(context.Err, context.Progress, context.Columns);
    CliCopyObserver observer(display, context.Err, context.In, answers);
    // Built only when no session was handed in. It is declared outside the if so that the
    // reference below stays valid until the function ends.
    std::optional<XboxFtp> own;
    if (held == nullptr)
        own.emplace(EndpointOf(context.Settings));
    XboxFtp& ftp = held != nullptr ? held->Ftp : *own;
    options.Connected = held != nullptr;
    // A message may come while the progress line is on screen; this hook ends that line first, so
    // the text does not run on behind the bar. It holds a reference to the local display, which is
    // why it is taken out again right after the job.
    context.Messages.SetBeforeMessage([&display] { display.BreakLine(); });
    CopyReport report = RunCopyJob(plan, ftp, observer, context.Stop, options);
    if (held != nullptr)
        held->Connected = false; // the job ended it
    context.Messages.SetBeforeMessage({});
    if (report.ConnectFailed)
        context.Messages.Say(CliConnectFailureText(*report.ConnectFailed));
    // The three ways out share this, so the summary is written once on each of them. Quiet drops
    // the summary, but not the problems said through Messages.
    const auto summary = [&] {
        if (context.Progress != ProgressDisplay::Mode::Quiet)
            context.Err << SummaryLine(report) << "\n";
    };
    // A cancelled job returns before the problems are listed: it shows the summary and counts as
    // not done.
    if (report.Cancelled) {
        summary();
        return ExitItemFailed;
    }
    // A stop can be the reason that no connection came about. That case falls through, so the run
    // ends as interrupted and not as a failed connection.
    if (!report.Connected && !context.Stop.stop_requested()) {
        summary();
        return ExitNoConnection;
    }

    for (const CopyProblem& problem : report.Problems)
        context.Messages.Say(problem.Game + ": " + problem.Text);
    if (report.DiskFull)
        context.Messages.Say(DiskFullText(*report.DiskFull));
    if (report.Lost)
        context.Messages.Say(ConnectionLossText(*report.Lost));

    // Counted against the plan further down, so a game that never got its turn counts as missing
    // too. With three games planned and two reported complete, 2 != 3 and the status is
    // ExitItemFailed, whatever the report says of those two.
    std::size_t complete = 0;
    for (const GameReport& game : report.Games)
        complete += game.Complete ? 1 : 0;
    // Both are asked, because the token may be set after the job has finished its own work. Such a
    // late stop still gives ExitInterrupted, even if every game arrived.
    if (report.Stopped || context.Stop.stop_requested()) {
        // What became of the file in transfer, as the job found it.
        std::string stopped = "stopped";
        // Three outcomes: the partial file was removed, it stays and its path is named so the user
        // can find it, or no file was in transfer and the line is just "stopped".
        if (report.StoppedFile && report.StoppedFile->PartialRemoved)
            stopped += "; the file in transfer was removed";
        else if (report.StoppedFile)
            stopped += "; the partial file " + report.StoppedFile->Path + " stays on the Xbox: " +
                       report.StoppedFile->PartialAt;
        context.Err << ProgramName << ": " << stopped << "\n";
    }
    summary();
    if (report.Stopped || context.Stop.stop_requested())
        return ExitInterrupted;
    // skippedSome stands for paths or games that were refused before the plan was made. The report
    // knows nothing of them, so without it a run that left one out would end as done.
    return report.AllArrived() && complete == plan.Games.size() && !skippedSome ? ExitDone : ExitItemFailed;
}

} // namespace

int XboxList(XboxCommandContext& context, bool json)
{
    Session session(context);
    if (!session.Connected)
        return ExitNoConnection;
    const XboxGames games = ListXboxGames(session.Ftp, {}, context.Stop);
    // Asked before the listing is judged: a stopped listing can look like a failed one and would
    // otherwise be reported as an error of the Xbox.
    if (context.Stop.stop_requested() || games.Stopped)
        return ExitInterrupted;
    if (!games.Listing.Listed)
        return ListingFailed(context, games.Listing);
    bool complete = !SayLeftOut(context, games.Listing);
    for (const XboxGame& game : games.Games)
        complete = complete && game.Size.Complete;

    if (json) {
        // Only JSON carries identities, so the text form is spared these further reads. The
        // document is printed after all of them are in: a stop leaves out empty rather than
        // holding half a list.
        const ListedIdentities identities = ReadListedIdentities(context, session.Ftp, games.Games);
        if (identities.Stopped || context.Stop.stop_requested())
            return ExitInterrupted;
        complete = complete && !identities.Failed;
        nlohmann::json list = nlohmann::json::array();
        for (std::size_t i = 0; i < games.Games.size(); ++i) {
            nlohmann::json game = GameJson(games.Games[i].Name, games.Games[i].Size);
            AddIdentityFields(game, identities.Identities[i]);
            list.push_back(std::move(game));
        }
        // dump throws on a string that is not valid UTF-8, which is why GameJson passes each name
        // through JsonName first.
        context.Out << list.dump(2) << "\n";
    } else {
        float sum = 0.0f;
        for (const XboxGame& game : games.Games) {
            const double gigs = EntryGigs(game.Size.Bytes);
            context.Out << FormatText(game.Size.Complete ? "[%.1f gigs] " : "[%.1f gigs, incomplete] ", gigs)
                        << PrintableName(game.Name) << "\n";
            sum += EntryGigs(game.Size.Bytes);
        }
        // The configured figure less the same per-game figures that the lines above show. With 10
        // gigs configured and games of 2.0 and 3.5, the last line reads "4.50 gigs free". It is an
        // account of the listed games, not a value asked of the Xbox.
        if (context.Settings.GigsAvailable)
            context.Out << FormatText("%.2f gigs free", static_cast<double>(*context.Settings.GigsAvailable - sum))
                        << "\n";
        else
            context.Err << ProgramName << ": no gigs figure without config.txt; free space not shown\n";
    }
    for (const XboxGame& game : games.Games)
        if (!game.Size.Complete) {
            context.Messages.Say("the sizes marked incomplete are short: a folder of the game could not be listed "
                                 "whole");
            // One line speaks for all marked games, so the loop ends at the first.
            break;
        }
    return complete ? ExitDone : ExitItemFailed;
}

int XboxDu(XboxCommandContext& context, const std::string& game, bool json)
{
    Session session(context);
    if (!session.Connected)
        return ExitNoConnection;
    if (!XboxGameIsThere(session.Ftp, game)) {
        context.Messages.Say("no game " + game + " on the Xbox");
        return ExitItemFailed;
    }
    const XboxGameSize size = MeasureXboxGame(session.Ftp, game);
    bool failed = !size.Complete;
    if (json) {
        // Wrapped as a list of one, so the reading and its messages are shared with XboxList. The
        // measured size goes along, and when it is complete the folder is not listed again for the
        // identity.
        const ListedIdentities identities = ReadListedIdentities(context, session.Ftp, {XboxGame{game, size}});
        if (identities.Stopped || context.Stop.stop_requested())
            return ExitInterrupted;
        failed = failed || identities.Failed;
        nlohmann::json object = GameJson(game, size);
        AddIdentityFields(object, identities.Identities.front());
        // A list even for a single game, so that a script can read it in the same way as the
        // output of XboxList.
        context.Out << nlohmann::json::array({object}).dump(2) << "\n";
    } else {
        context.Out << size.Bytes << "\t" << PrintableName(game) << "\n";
    }
    if (!size.Complete)
        context.Messages.Say(game + ": a folder of it could not be listed whole; the size is short");
    return failed ? ExitItemFailed : ExitDone;
}

int XboxInfo(XboxCommandContext& context, const std::string& game, bool json)
{
    Session session(context);
    if (!session.Connected)
        return ExitNoConnection;
    if (!XboxGameIsThere(session.Ftp, game)) {
        // A stop can also make the game seem absent, so it is ruled out before the game is said to
        // be missing.
        if (context.Stop.stop_requested())
            return ExitInterrupted;
        context.Messages.Say("no game " + game + " on the Xbox");
        return ExitItemFailed;
    }
    const XboxIdentityRead read = ReadIdentityOnXbox(session.Ftp, game, true);
    if (context.Stop.stop_requested())
        return ExitInterrupted;
    return ShowGameInfo(game, read.Identity, json, context.Out, context.Messages);
}

int XboxPut(XboxCommandContext& context, const std::vector<std::string>& paths, bool yes,
            std::optional<CopyObserver::ExistingGameAnswer> alreadyThere, const PutNames& names,
            const PutImages& images)
{
    ImageSendChoice send;
    // The command line wins over config.txt, here and for the launcher. value_or lets an explicit
    // "no" override a configured "yes", because only an option that was not given falls back.
    send.AsImage = images.AsImage.value_or(context.Settings.SendAsImage);
    send.Format = images.Format;
    send.Whole = images.Whole;
    std::string launcher = images.Launcher.value_or(context.Settings.LauncherPath);
    // Checked before any path is measured or the Xbox is contacted, so a missing launcher costs no
    // waiting. When the images go as folders, an empty launcher is fine.
    if (send.AsImage && launcher.empty()) {
        context.Err << ProgramName
                    << ": sending an image as an image needs your console's launcher, the attach program of its "
                       "kernel that boots images from the hard disk: give --launcher FILE or put "
                       "launcher=FILE after the line of config.txt (or send as a folder with --as-folder)\n";
        return ExitUsage;
    }
    if (!launcher.empty())
        launcher = AbsoluteLocalPath(launcher);
    CopyPlan plan;
    bool skipped = false;
    // Every path is made absolute first: measuring a folder moves the
    // process's current directory.
    std::vector<std::string> absolute;
    for (const std::string& given : paths)
        absolute.push_back(AbsoluteLocalPath(given));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& given = paths[i];
        PlanOutcome planned = PlanUpload(absolute[i], context.Settings.XboxDirectory, 0);
        // A refused path does not end the command: the others are still planned, and skipped keeps
        // the final status from being ExitDone.
        if (!planned.Planned()) {
            context.Messages.Say(RefusalText(given, planned));
            skipped = true;
            continue;
        }
        PlannedGame& game = planned.Game;
        if (game.Kind == GameKind::Folder) {
            game.Size = LocalGameBytes(game.Source);
        } else {
            context.Messages.SetSubject(given);
            // ImageContentBytes gives 0 when the file is no image, which alone does not tell a
            // failure from an image without content. So a rise in the message count is taken as
            // the sign that something was wrong.
            const int before = context.Messages.Count();
            game.Size = ImageContentBytes(game.Source);
            // The second check runs only if the first said nothing, so a broken image gets one
            // complaint and not two. What it says raises the count as well and leads to the same
            // skip below.
            if (context.Messages.Count() == before) {
                const std::string refusal = ImageUploadRefusal(game.Source);
                if (!refusal.empty())
                    context.Messages.Say(refusal);
            }
            // Cleared before either way out of this branch, so that later messages are not tied to
            // this path.
            context.Messages.SetSubject("");
            if (context.Messages.Count() != before) {  // "Not a valid xbox iso", a root with nothing readable
                skipped = true;
                continue;
            }
        }
        if (names.ArriveAs)
            game = ArrivingAs(game, *names.ArriveAs);
        // Set after the renaming, which replaces the whole planned game. Folders have no such
        // choice and keep their default.
        if (game.Kind == GameKind::Image)
            game.Send = send;
        plan.Games.push_back(game);
    }
    if (plan.Games.empty())
        return ExitItemFailed;
    CopyJobOptions options;
    options.FitNames = names.FitNames;
    options.LauncherPath = launcher;
    // AnyKnownUpload and the job use the same cache. The options hold just a pointer to it, and
    // RunPlan copies that pointer, so the cache has to live in this function until the job is
    // over.
    GameIdentityCache identities;
    options.Identities = &identities;
    // What the check needs of the Xbox is asked on the session the copy then
    // goes on on: one login for the command.
    const bool measure = context.Settings.GigsAvailable && *context.Settings.GigsAvailable > 0.0f;
    if (!measure)
        context.Err << ProgramName << ": no gigs figure without config.txt; free space not checked\n";
    const bool identify = AnyKnownUpload(plan, &identities);
    // Opened only if there is something to ask before the copy. When it stays empty, RunPlan gets
    // a null pointer and the job makes its own connection.
    std::optional<Session> session;
    if (measure || identify) {
        session.emplace(context);
        if (!session->Connected)
            return ExitNoConnection;
        ReckonFreeBytes(context, session->Ftp, options.XboxFreeBytes, identify ? &options.XboxIdentities : nullptr);
    }
    return RunPlan(context, session ? &*session : nullptr, plan, skipped, {context.Interactive, yes, alreadyThere},
                   options);
}

int XboxGet(XboxCommandContext& context, const std::vector<std::string>& games, const std::string& toDir, bool yes,
            std::optional<CopyObserver::ExistingGameAnswer> alreadyThere)
{
    const std::string target = AbsoluteLocalPath(toDir);
    // mkdir makes one level only, so a missing parent is an error, while a name that already
    // exists is accepted. This comes before the connection, so a bad target fails without a login.
    if (::mkdir(target.c_str(), 0777) != 0 && errno != EEXIST) {
        context.Messages.Say("cannot create " + toDir + ": " + std::strerror(errno));
        return ExitItemFailed;
    }
    CopyPlan plan;
    bool skipped = false;
    // The games are measured on the session the copy then goes on on.
    Session session(context);
    if (!session.Connected)
        return ExitNoConnection;
    for (const std::string& name : games) {
        PlanOutcome planned = PlanDownload(name, context.Settings.XboxDirectory, target, 0);
        // The name is judged before the Xbox is asked about it, so one that cannot name a game
        // never reaches the server.
        if (!planned.Planned()) {
            context.Messages.Say(RefusalText(name, planned));
            skipped = true;
            continue;
        }
        if (!XboxGameIsThere(session.Ftp, name)) {
            context.Messages.Say("no game " + name + " on the Xbox");
            skipped = true;
            continue;
        }
        planned.Game.Size = MeasureXboxGame(session.Ftp, name).Bytes;
        plan.Games.push_back(planned.Game);
    }
    // The session is still this function's own here, and its destructor disconnects. From RunPlan
    // on, the job ends it.
    if (plan.Games.empty())
        return ExitItemFailed;
    return RunPlan(context, &session, plan, skipped, {context.Interactive, yes, alreadyThere});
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
            // At the end of the input the answer is emptied and so counts as no. The comparison
            // below is exact: "y", "Y" and "yes" delete, while "Yes" or an empty line keeps the
            // game.
            if (!std::getline(context.In, answer))
                answer.clear();
            if (answer == "y" || answer == "Y" || answer == "yes")
                chosen.push_back(game);
            else
                refused = true;
        }
    }
    // With every game declined the status is ExitItemFailed, as for a game that was not deleted;
    // with no games given there was nothing to do, and it is ExitDone.
    if (chosen.empty())
        return refused ? ExitItemFailed : ExitDone;

    // Connected only after the last answer, so the session does not stand idle while the user
    // thinks.
    Session session(context);
    if (!session.Connected)
        return ExitNoConnection;
    bool failed = refused;
    for (const std::string& game : chosen) {
        const XboxGameResult result = DeleteXboxGame(session.Ftp, game);
        if (result.Outcome == XboxGameOutcome::NoSuchGame)
            context.Messages.Say("no game " + game + " on the Xbox");
        else if (result.Outcome != XboxGameOutcome::Done)
            context.Messages.Say(game + ": could not be deleted completely" +
                                 (result.Detail.empty() ? std::string() : " (" + result.Detail + ")"));
        // Failures add up and the loop goes on, so one game that cannot be deleted does not keep
        // the others from being tried.
        failed = failed || result.Outcome != XboxGameOutcome::Done;
    }
    return failed ? ExitItemFailed : ExitDone;
}

int XboxMv(XboxCommandContext& context, const std::string& oldName, const std::string& newName)
{
    Session session(context);
    if (!session.Connected)
        return ExitNoConnection;
    const XboxGameResult result = RenameXboxGame(session.Ftp, oldName, newName);
    switch (result.Outcome) {
    case XboxGameOutcome::Done:
        return ExitDone;
    case XboxGameOutcome::NoSuchGame:
        context.Messages.Say("no game " + oldName + " on the Xbox");
        break;
    case XboxGameOutcome::NameTaken:
        context.Messages.Say(newName + " already exists on the Xbox");
        break;
    // The new name could not be checked against the games already there, which is told apart from
    // a name that is known to be taken.
    case XboxGameOutcome::NotListed:
        context.Messages.Say("could not rename " + oldName + ": couldn't list the games on the Xbox to check " +
                             newName + ": " + result.Detail);
        break;
    default:
        context.Messages.Say("could not rename " + oldName + " to " + newName);
        break;
    }
    return ExitItemFailed;
}

int XboxLaunch(XboxCommandContext& context, const std::string& game)
{
    Session session(context);
    if (!session.Connected)
        return ExitNoConnection;
    const XboxGameResult result = LaunchXboxGame(session.Ftp, game);
    if (result.Outcome == XboxGameOutcome::NoSuchGame) {
        context.Messages.Say("no game " + game + " on the Xbox");
        return ExitItemFailed;
    }
    // A missing game has its own text above; for every other failure the detail from
    // LaunchXboxGame is the explanation shown.
    if (result.Outcome != XboxGameOutcome::Done) {
        context.Messages.Say(game + ": " + result.Detail);
        return ExitItemFailed;
    }
    return ExitDone;
}
