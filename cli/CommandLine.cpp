/*
 * Turns the program's arguments into one command and returns its exit status. The parser fills a
 * single Options object, and the code after it picks the command that was parsed. Commands on
 * images and on local games run first and return without touching any settings. For the rest, game
 * names are checked, the settings are resolved from file, flags and environment, and a context
 * with streams, stop token and message sink is handed to the command. Bad usage and unusable
 * settings therefore end the run before a command on the Xbox starts.
 */
#include "cli/CommandLine.h"

#include "cli/CliMessages.h"
#include "cli/ConvertCommand.h"
#include "cli/CliSettings.h"
#include "cli/ExitStatus.h"
#include "cli/InfoCommand.h"
#include "cli/IsoCommands.h"
#include "cli/NameText.h"
#include "cli/ProgressDisplay.h"
#include "cli/XboxCommands.h"
#include "copyjob/Preflight.h"
#include "xiso/XisoWalk.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <functional>
#include <optional>

namespace {

// Adjacent literals are joined as they stand, so each piece needs its own space or line end where
// it stops.
constexpr const char* Description =
    "Copies original-Xbox games between this computer and an Xbox that runs an FTP server, and reads "
    "Xbox ISO images in place.\n"
    "Settings come from config.txt in the current folder (or --config FILE), the flags win over it; "
    "the password from QUAYLIFT_PASSWORD or --password-file, else from config.txt.";

// The statuses are plain text here: a change to the constants from ExitStatus.h has to be repeated
// by hand.
constexpr const char* Footer =
    "Exit status: 0 all done, 1 some item failed (stderr says which), 2 bad usage, 3 no connection or "
    "login, 130 stopped by Ctrl+C.\n"
    "Run 'quaylift-cli COMMAND --help' for a command's own options; see also quaylift-cli(1).";

// The parser keeps references to these fields and writes into them, so the object has to live as
// long as the parser does. Several commands share a field: Game serves du, info, mv and launch,
// Items serves put, get and rm, and NewName serves mv and put's --as. That works because one run
// takes exactly one command. The initial values are what a command sees when an option is left
// out.
struct Options {
    SettingsFlags Flags;
    // Kept apart from Flags, whose members are optional: these are moved over only when the option
    // was really given.
    std::string Host, User, XboxDir, PasswordFile;
    bool Quiet = false;
    bool Json = false;
    bool Yes = false;
    bool Resume = false;
    bool Replace = false;
    std::string ToDir = ".";
    std::string Game, NewName, Image, Folder = "/", Target;
    std::string ConvertTo;
    bool Split = false;
    // 0 stands for "not given"; the parser's range check refuses a typed 0.
    uint64_t PartSize = 0;
    PutNames Names;
    PutImages Images;
    bool AsImage = false, AsFolder = false;
    std::string Format = "iso", Launcher;
    std::vector<std::string> Items;
};

// Game names are entries of the games folder: one name, nothing that climbs
// out of it or reaches another folder.
// What --resume and --replace answer for a game already there; none: ask.
std::optional<CopyObserver::ExistingGameAnswer> AlreadyThereAnswer(const Options& options)
{
    // The order of the two tests does not matter, since the parser refuses --resume together with
    // --replace.
    if (options.Resume)
        return CopyObserver::ExistingGameAnswer::CopyMissing;
    if (options.Replace)
        return CopyObserver::ExistingGameAnswer::Replace;
    return std::nullopt;
}

// Stops at the first name that IsUsableEntryName turns down, so one bad name refuses the whole
// command and the good ones before it are not acted on either. An empty list passes.
bool CheckGameNames(const std::vector<std::string>& names, std::ostream& err)
{
    for (const std::string& name : names) {
        if (!IsUsableEntryName(name)) {
            err << ProgramName << ": \"" << name << "\" is not a game name (a folder's name, without \"/\")\n";
            return false;
        }
    }
    return true;
}

} // namespace

// Builds the parser, parses, then tries the commands one after another. The order of the stages
// counts: local work comes before the name checks, and those come before the settings, so that a
// command fails only on what it needs.
int RunCommandLine(int argc, char** argv, CommandLineStreams streams, std::stop_token stop)
{
    Options options;
    CLI::App app(Description, ProgramName);
    app.footer(Footer);
    // Exactly one command: a run without any is a parse error and ends as bad usage.
    app.require_subcommand(1);
    app.set_version_flag("--version", QUAYLIFT_VERSION);
    // Written straight into Flags, because an empty ConfigFile already means that none was given.
    app.add_option("--config", options.Flags.ConfigFile, "Settings file instead of ./config.txt")->type_name("FILE");
    // The pointer is kept to ask count() after parsing; the string alone cannot tell an empty
    // value from a missing option.
    CLI::Option* host = app.add_option("--host", options.Host, "The Xbox's address (port 21 when none)")
                            ->type_name("H[:PORT]");
    CLI::Option* user = app.add_option("--user", options.User, "FTP user name")->type_name("NAME");
    CLI::Option* xboxDir =
        app.add_option("--xbox-dir", options.XboxDir, "Games folder on the Xbox, e.g. /E/Games")->type_name("DIR");
    CLI::Option* passwordFile =
        app.add_option("--password-file", options.PasswordFile, "Read the FTP password from FILE's first line")
            ->type_name("FILE");
    app.add_flag("-q,--quiet", options.Quiet, "No progress and no summary; failures are still reported");

    // Binds --json of every command that takes it to the same field, which is fine as only one of
    // them runs.
    const auto jsonFlag = [&](CLI::App* command) {
        command->add_flag("--json", options.Json, "One JSON document on stdout");
    };

    CLI::App* list = app.add_subcommand("list", "Games on the Xbox with their sizes, and the gigs free");
    jsonFlag(list);
    CLI::App* du = app.add_subcommand("du", "Size of one game on the Xbox, in bytes");
    du->add_option("GAME", options.Game, "Game folder on the Xbox")->required();
    jsonFlag(du);
    CLI::App* info = app.add_subcommand(
        "info", "Who a game is (title, title ID, region, version, picture), from its default.xbe: a game on the Xbox, "
                "or a local game folder or .iso image");
    info->add_option("GAME|PATH", options.Game,
                     "Game folder on the Xbox, or a local folder or image (a path that exists here or holds \"/\")")
        ->required();
    jsonFlag(info);
    CLI::App* put = app.add_subcommand("put", "Copy game folders and .iso images to the Xbox (X.iso arrives as X)");
    put->add_option("PATH", options.Items, "Game folder or image")->required();
    CLI::App* get = app.add_subcommand("get", "Copy games from the Xbox to this computer");
    get->add_option("GAME", options.Items, "Game folder on the Xbox")->required();
    get->add_option("--to", options.ToDir, "Write DIR/GAME (default: the current folder)")->type_name("DIR");
    put->add_flag("-y,--yes", options.Yes, "Copy anyway what the check of the Xbox's disk finds, without asking");
    CLI::Option* arriveAs =
        put->add_option("--as", options.NewName, "The one game arrives on the Xbox as NAME")->type_name("NAME");
    // An exclusion works both ways in CLI11: --fit-names with --as is refused in either order,
    // since both would decide the arriving name.
    put->add_flag("--fit-names", options.Names.FitNames,
                  "A game whose name does not fit the Xbox arrives under a name made from its title, without asking")
        ->excludes(arriveAs);
    CLI::Option* asImage = put->add_flag(
        "--as-image", options.AsImage,
        "An image goes as the image itself, for a console that boots images from its hard disk: parts NAME.1.iso, "
        "... beside your launcher as default.xbe (with the game's identity) and the title image as default.tbn");
    CLI::Option* asFolder =
        put->add_flag("--as-folder", options.AsFolder, "An image goes as its files, an ordinary game folder");
    asImage->excludes(asFolder);
    // The check runs on a typed value and is case-sensitive, so after parsing Format is one of
    // these three words.
    CLI::Option* format =
        put->add_option("--format", options.Format,
                        "With --as-image: iso (plain parts, the default), cci (compressed on the way) or as-is")
            ->check(CLI::IsMember({"iso", "cci", "as-is"}));
    put->add_flag("--whole", options.Images.Whole,
                  "With --as-image: the whole image, not trimmed after the last sector the game uses");
    CLI::Option* launcherFile = put->add_option("--launcher", options.Launcher,
                                                "The launcher sent as default.xbe (else config.txt's launcher=)")
                                    ->type_name("FILE");
    get->add_flag("-y,--yes", options.Yes, "Taken as for put (a download has no check to answer)");
    // put and get each get their own pair of flags on the same two fields, and the exclusion has
    // to be set for each pair.
    for (CLI::App* copy : {put, get}) {
        CLI::Option* resume =
            copy->add_flag("--resume", options.Resume,
                           "A game already there: copy only what is missing or differs in size, without asking");
        CLI::Option* replace = copy->add_flag(
            "--replace", options.Replace, "A game already there: copy every file again over it, without asking");
        resume->excludes(replace);
    }
    CLI::App* rm = app.add_subcommand("rm", "Delete games on the Xbox (asks first)");
    rm->add_option("GAME", options.Items, "Game folder on the Xbox")->required();
    rm->add_flag("-y,--yes", options.Yes, "Do not ask");
    CLI::App* mv = app.add_subcommand("mv", "Rename a game on the Xbox");
    mv->add_option("OLD", options.Game, "Game folder on the Xbox")->required();
    mv->add_option("NEW", options.NewName, "Its new name")->required();
    CLI::App* launch = app.add_subcommand("launch", "Start a game on the Xbox (execute default.xbe in its folder)");
    launch->add_option("GAME", options.Game, "Game folder on the Xbox")->required();

    CLI::App* iso = app.add_subcommand("iso", "Xbox ISO images, without any console");
    // Applies one level down: "iso" alone is a usage error too, so a parsed iso always comes with
    // one of its own commands.
    iso->require_subcommand(1);
    CLI::App* isoLs = iso->add_subcommand("ls", "List a folder of an image");
    isoLs->add_option("IMAGE", options.Image, "The image")->required();
    isoLs->add_option("FOLDER", options.Folder, "Folder in the image (default: /)");
    jsonFlag(isoLs);
    CLI::App* isoExtract = iso->add_subcommand("extract", "Write an image's files into DIR");
    isoExtract->add_option("IMAGE", options.Image, "The image")->required();
    isoExtract->add_option("DIR", options.Target, "Target folder (made when missing)")->required();
    CLI::App* isoCheck = iso->add_subcommand("check", "Read every file of an image and report every problem");
    isoCheck->add_option("IMAGE", options.Image, "The image")->required();
    CLI::App* isoConvert =
        iso->add_subcommand("convert", "Write an image as iso, cso or cci beside it (split into parts with --split)");
    isoConvert->add_option("IMAGE", options.Image, "The image (any form; a set by any of its parts)")->required();
    isoConvert->add_option("--to", options.ConvertTo, "The form to write")
        ->required()
        ->check(CLI::IsMember({"iso", "cso", "cci"}));
    isoConvert->add_flag("--split", options.Split, "Parts that a FATX disk and the loaders take (below 4 GiB)");
    // The range runs from 8192 to 4290732032 and says nothing about multiples: 8193 passes here
    // and is refused after parsing, where 8193 % 2048 leaves 1.
    isoConvert
        ->add_option("--part-size", options.PartSize,
                     "With --split: where parts are cut, in bytes (a multiple of 2048; default the loaders' size)")
        ->check(CLI::Range(uint64_t{4 * 2048}, uint64_t{0xFFBF6000}));

    // CLI11 reports help and version requests as exceptions derived from ParseError, so their
    // handlers must stand before the general one, or --help would end as bad usage.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // The help of the deepest command given.
        const CLI::App* shown = &app;
        // Follows the parsed commands downwards: for "iso ls --help" it goes from the program to
        // iso, then to ls, and stops there as ls has no command below it.
        for (std::vector<CLI::App*> chosen = app.get_subcommands(); !chosen.empty();
             chosen = chosen.front()->get_subcommands())
            shown = chosen.front();
        // Help that was asked for is a result, so it goes to the output stream with the done
        // status; after an error it goes to the error stream.
        streams.Out << shown->help();
        return ExitDone;
    } catch (const CLI::CallForVersion&) {
        streams.Out << QUAYLIFT_VERSION << "\n";
        return ExitDone;
    } catch (const CLI::ParseError& error) {
        std::string what = error.what();
        // A word where a command belongs is an unknown command.
        const CLI::App* parent = &app;
        // Finds the deepest command reached, since the unknown word may stand below iso rather
        // than at the top.
        for (std::vector<CLI::App*> chosen = app.get_subcommands(); !chosen.empty();
             chosen = chosen.front()->get_subcommands())
            parent = chosen.front();
        // Three things must hold: this level needs a command, none was recognised, and words are
        // left over. For "iso chk" the level is iso and the leftover word is "chk", which makes a
        // clearer message than the parser's own.
        if (parent->get_require_subcommand_min() > 0 && parent->get_subcommands().empty() &&
            !parent->remaining().empty())
            what = "unknown command: " + parent->remaining().front();
        const CLI::App* shown = &app;
        for (std::vector<CLI::App*> chosen = app.get_subcommands(); !chosen.empty();
             chosen = chosen.front()->get_subcommands())
            shown = chosen.front();
        streams.Err << ProgramName << ": " << what << "\n\n" << shown->help();
        return ExitUsage;
    }

    // Becomes the message sink as soon as it is built and lives until the function returns, so it
    // covers every command below.
    CliMessages messages(streams.Err);
    // --quiet wins over the terminal test; without it, a redirected error stream gets the plain
    // form.
    const ProgressDisplay::Mode mode = options.Quiet        ? ProgressDisplay::Mode::Quiet
                                       : streams.ErrIsTerminal ? ProgressDisplay::Mode::Terminal
                                                               : ProgressDisplay::Mode::Plain;

    // From here to the local form of info nothing reads config.txt or needs a password, so these
    // commands work in a folder without settings.
    if (isoLs->parsed())
        return IsoList(options.Image, options.Folder, options.Json, streams.Out, messages);
    if (isoCheck->parsed())
        return IsoCheck(options.Image, streams.Out, messages);
    if (isoConvert->parsed()) {
        // Adds what the parser's range cannot express. The default 0 passes both tests: 0 % 2048
        // is 0, and the second test looks only at a size that was given.
        if (options.PartSize % 2048 != 0 || (options.PartSize != 0 && !options.Split)) {
            streams.Err << ProgramName << ": --part-size needs --split and a multiple of 2048\n";
            return ExitUsage;
        }
        ProgressDisplay progress(streams.Err, mode, streams.Columns);
        return IsoConvert(options.Image, options.ConvertTo, options.Split, options.PartSize, streams.Out, progress,
                          stop, messages);
    }
    if (isoExtract->parsed()) {
        ProgressDisplay progress(streams.Err, mode, streams.Columns);
        return IsoExtract(options.Image, options.Target, progress, stop, messages);
    }

    // Must come before the name check: a path such as "games/Harbor" is valid for a local game but
    // not as a game name.
    if (info->parsed() && NamesLocalGame(options.Game))
        return LocalInfo(options.Game, options.Json, streams.Out, messages);

    // The commands on the Xbox.
    if (du->parsed() || info->parsed() || mv->parsed() || launch->parsed()) {
        if (!CheckGameNames({options.Game}, streams.Err))
            return ExitUsage;
    }
    // The new name needs the same check as the old one, so that a rename stays within the games
    // folder.
    if (mv->parsed() && !CheckGameNames({options.NewName}, streams.Err))
        return ExitUsage;
    // put is left out because its items are local paths, in which "/" is normal.
    if ((get->parsed() || rm->parsed()) && !CheckGameNames(options.Items, streams.Err))
        return ExitUsage;
    // Asks count() and not whether the text is empty, so that an empty --as is checked like any
    // other value.
    if (put->parsed() && arriveAs->count() != 0) {
        if (options.Items.size() != 1) {
            streams.Err << ProgramName << ": --as names one game; " << options.Items.size() << " were given\n";
            return ExitUsage;
        }
        // Stricter than the check for existing games, because this name is about to be created on
        // the Xbox.
        if (!FitsXboxName(options.NewName)) {
            streams.Err << ProgramName << ": \"" << PrintableName(options.NewName)
                        << "\" does not fit the Xbox (at most 42 characters, none of \" * + , / : ; < = > ? \\ |, "
                           "printable ASCII)\n";
            return ExitUsage;
        }
        options.Names.ArriveAs = options.NewName;
    }

    // Only options that were given become set. An empty --user therefore replaces the name from
    // config.txt and is then refused as missing, while leaving the option out keeps the file's
    // name. A set Host also lets config.txt be absent.
    if (host->count() != 0)
        options.Flags.Host = options.Host;
    if (user->count() != 0)
        options.Flags.User = options.User;
    if (xboxDir->count() != 0)
        options.Flags.XboxDir = options.XboxDir;
    if (passwordFile->count() != 0)
        options.Flags.PasswordFile = options.PasswordFile;
    // getenv gives null for an unset variable, and ResolveSettings tells that from an empty one:
    // set but empty, it replaces the password from config.txt with an empty one, unless a password
    // file is given.
    SettingsOutcome settings = ResolveSettings(options.Flags, std::getenv("QUAYLIFT_PASSWORD"));
    // Shown before the result is looked at, so a warning also appears when the settings turn out
    // unusable.
    for (const std::string& warning : settings.Warnings)
        streams.Err << ProgramName << ": " << warning << "\n";
    // Settings is dereferenced right after this, so an empty one has to end the run here.
    if (!settings.Settings) {
        streams.Err << ProgramName << ": " << settings.Error << "\n";
        return ExitUsage;
    }

    // The values are given by position; adding or moving one in XboxCommandContext means changing
    // this list as well.
    XboxCommandContext context{*settings.Settings, streams.Out, streams.Err,     streams.In,
                               streams.InIsTerminal, mode,     streams.Columns, stop,
                               messages};
    if (list->parsed())
        return XboxList(context, options.Json);
    if (du->parsed())
        return XboxDu(context, options.Game, options.Json);
    if (info->parsed())
        return XboxInfo(context, options.Game, options.Json);
    if (put->parsed()) {
        // Naming a format asks for an image even without --as-image. With neither of these nor
        // --as-folder, AsImage keeps its initial value instead of being forced to false.
        if (options.AsImage || format->count() != 0)
            options.Images.AsImage = true;
        // Comes second so that it wins: --format cci with --as-folder passes the parser, sets
        // AsImage to true above and ends as false here.
        if (options.AsFolder)
            options.Images.AsImage = false;
        // The last branch can only mean "iso", as the parser lets no other word through.
        options.Images.Format = options.Format == "cci"     ? ImageSendFormat::Cci
                                : options.Format == "as-is" ? ImageSendFormat::AsIs
                                                            : ImageSendFormat::Iso;
        // Left untouched without the option, so that the launcher named in config.txt can still be
        // used.
        if (launcherFile->count() != 0)
            options.Images.Launcher = options.Launcher;
        return XboxPut(context, options.Items, options.Yes, AlreadyThereAnswer(options), options.Names,
                       options.Images);
    }
    if (get->parsed())
        return XboxGet(context, options.Items, options.ToDir, options.Yes, AlreadyThereAnswer(options));
    if (rm->parsed())
        return XboxRm(context, options.Items, options.Yes);
    if (mv->parsed())
        return XboxMv(context, options.Game, options.NewName);
    if (launch->parsed())
        return XboxLaunch(context, options.Game);
    // Every command defined above has its branch, so this is reached only if one is added to the
    // parser without being dispatched here.
    return ExitUsage;
}
