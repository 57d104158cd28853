/*
 * Starts the FTP servers that tests talk to, each a Python script in a child process, and reads
 * back what they logged. Each constructor turns its options into a command line and passes it to
 * StartServer, which adds the port and tries again if the start fails. The logs lie in the
 * object's State folder, and the methods that return commands, executions or events read them anew
 * at each call. MakeFtpTestServer picks a server by name, and FaultProxy is put in front of one
 * that is already running.
 */
#include "tests/harness/FtpTestServer.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <stdexcept>

#ifndef QUAYLIFT_HARNESS_DIR
#error "QUAYLIFT_HARNESS_DIR must name tests/harness"
#endif

namespace {

// A full path, so the interpreter does not depend on the PATH of whoever runs the tests.
const char* Python = "/usr/bin/python3";

// Splits a log at its newlines. The newline at the end adds no empty entry, but blank lines in
// between are kept: "a\n\nb\n" gives "a", "" and "b". Empty text gives an empty list.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A port can be taken by someone else before the server binds it; the
// server then ends, and the start is tried again on another port.
std::unique_ptr<ServerProcess> StartServer(std::vector<std::string> argv, const std::string& log)
{
    // The empty string holds the place of the port. It has to stay the last argument, because the
    // loop overwrites argv.back() at each attempt.
    argv.insert(argv.end(), {"--port", ""});
    for (int attempt = 1;; ++attempt) {
        argv.back() = std::to_string(TestServerPort());
        try {
            return std::make_unique<ServerProcess>(argv, log);
        } catch (const std::runtime_error&) {
            // The fifth failure is passed on as it came. The reason is not looked at, so a script
            // that rejects its arguments is also started five times before the error is seen;
            // exceptions of other types leave at once.
            if (attempt == 5)
                throw;
        }
    }
}

} // namespace

FtpTestServer::FtpTestServer() = default;

// An option left unset adds no argument, so the script's own default applies. A new option needs
// both its member and its flag here, and the script must know the flag.
StandInConsole::StandInConsole(StandInOptions options) : Options(std::move(options))
{
    std::vector<std::string> argv{Python, std::string(QUAYLIFT_HARNESS_DIR) + "/standin_console.py",
                                  "--root", Root(), "--user", UserName, "--password", UserPassword,
                                  "--command-log", State / "commands.log", "--execute-log", State / "execute.log"};
    if (!Options.Console.empty())
        argv.insert(argv.end(), {"--console", Options.Console});
    if (!Options.ListForm.empty())
        argv.insert(argv.end(), {"--list-form", Options.ListForm});
    if (!Options.Mlsd.empty())
        argv.insert(argv.end(), {"--mlsd", Options.Mlsd});
    if (Options.LfOnly)
        argv.push_back("--lf-only");
    if (Options.RefusePasv)
        argv.push_back("--refuse-pasv");
    if (Options.RefuseEprt)
        argv.push_back("--refuse-eprt");
    // Zero stands for unset, so this code is passed only when a test chose one.
    if (Options.MkdExists != 0)
        argv.insert(argv.end(), {"--mkd-exists", std::to_string(Options.MkdExists)});
    if (Options.Execute)
        argv.push_back("--execute");
    if (Options.Intruder)
        argv.push_back("--intruder");
    if (Options.RefuseEpsv)
        argv.push_back("--refuse-epsv");
    if (!Options.PasvAddress.empty())
        argv.insert(argv.end(), {"--pasv-address", Options.PasvAddress});
    if (Options.ActiveTimeout > 0)
        argv.insert(argv.end(), {"--active-timeout", std::to_string(Options.ActiveTimeout)});
    if (Options.RefuseRest)
        argv.push_back("--refuse-rest");
    if (Options.TruncateUpload)
        argv.push_back("--truncate-upload");
    if (Options.DataRate > 0)
        argv.insert(argv.end(), {"--data-rate", std::to_string(Options.DataRate)});
    // An optional and not a number with a special value, because 0 has to reach the script as a
    // figure of its own. ListFree below works the same way.
    if (Options.Avbl)
        argv.insert(argv.end(), {"--avbl", std::to_string(*Options.Avbl)});
    if (!Options.AvblFile.empty())
        argv.insert(argv.end(), {"--avbl-file", Options.AvblFile});
    if (Options.ListFree)
        argv.insert(argv.end(), {"--list-free", std::to_string(*Options.ListFree)});
    if (Options.Tvfs)
        argv.push_back("--tvfs");
    if (!Options.ListOptions.empty())
        argv.insert(argv.end(), {"--list-options", Options.ListOptions});
    // The flag is repeated for each line, which keeps the lines apart and in order.
    for (const std::string& line : Options.ExtraListLines)
        argv.insert(argv.end(), {"--extra-list-line", line});
    // Comes last, since the command line must be complete before the process starts. The same
    // holds for the other constructors.
    Process = StartServer(argv, State / "server.log");
}

// With console "a" this gives "console-a", the name under which MakeFtpTestServer makes the same
// server.
std::string StandInConsole::Name() const
{
    if (!Options.Console.empty())
        return "console-" + Options.Console;
    return "standin";
}

// Each line is cut at its first tab, so further tabs stay in the second part: "a\tb\tc" gives "a"
// and "b\tc". Lines without a tab are skipped.
std::vector<ExecutedCommand> StandInConsole::Executed() const
{
    std::vector<ExecutedCommand> executed;
    for (const std::string& line : Lines(ReadWholeFile(State / "execute.log"))) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos)
            executed.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return executed;
}

// A snapshot: a later call can return more lines while a client is still connected.
std::vector<std::string> StandInConsole::Commands() const
{
    return Lines(ReadWholeFile(State / "commands.log"));
}

// The script also gets the State folder, for the files it keeps there. No command log is asked
// for, so this class offers no list of commands.
ProftpdServer::ProftpdServer(bool storeRestart)
{
    std::vector<std::string> argv{Python, std::string(QUAYLIFT_HARNESS_DIR) + "/proftpd_server.py",
                                  "--root", Root(), "--state", State.Path(), "--user", UserName,
                                  "--password", UserPassword};
    if (storeRestart)
        argv.push_back("--store-restart");
    Process = StartServer(argv, State / "server.log");
}

// These words are the values of --fault, so they must match what the script accepts. They do not
// always follow the enumerator: NeverGreets is "greet-never". The name of a MisbehavingServer is
// built from them too.
std::string MisbehaviourName(Misbehaviour fault)
{
    switch (fault) {
    case Misbehaviour::None: return "none";
    case Misbehaviour::Trickle: return "trickle";
    case Misbehaviour::EndlessReply: return "endless-reply";
    case Misbehaviour::LongLines: return "long-lines";
    case Misbehaviour::EndlessLine: return "endless-line";
    case Misbehaviour::Silent: return "silent";
    case Misbehaviour::HugeListing: return "huge-listing";
    case Misbehaviour::ListRefused: return "list-refused";
    case Misbehaviour::ListStall: return "list-stall";
    case Misbehaviour::ForeignPeer: return "foreign-peer";
    case Misbehaviour::PortRefused: return "port-refused";
    case Misbehaviour::Retr426: return "retr-426";
    case Misbehaviour::RetrDrop: return "retr-drop";
    case Misbehaviour::RetrShort: return "retr-short";
    case Misbehaviour::RetrLong: return "retr-long";
    case Misbehaviour::LateData: return "late-data";
    case Misbehaviour::BadNames: return "bad-names";
    case Misbehaviour::DiskFull: return "disk-full";
    case Misbehaviour::ListNegativeSizes: return "list-negative-sizes";
    case Misbehaviour::ListSizes: return "list-sizes";
    case Misbehaviour::ListOddLines: return "list-odd-lines";
    case Misbehaviour::Reply421: return "reply-421";
    case Misbehaviour::EprtRefused: return "eprt-refused";
    case Misbehaviour::NeverGreets: return "greet-never";
    case Misbehaviour::RetrStall: return "retr-stall";
    case Misbehaviour::StorStall: return "stor-stall";
    case Misbehaviour::ListTrickle: return "list-trickle";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so that a
    // compiler can warn about an enumerator without a case.
    return "none";
}

// Some settings go to the script every time, others only when set. Where 0 is a usable value,
// another mark means unset, as with the bytes to cut.
MisbehavingServer::MisbehavingServer(MisbehavingOptions options) : Settings(std::move(options))
{
    std::vector<std::string> argv{Python, std::string(QUAYLIFT_HARNESS_DIR) + "/misbehaving_server.py",
                                  "--root", Root(), "--user", UserName, "--password", UserPassword,
                                  "--command-log", State / "commands.log",
                                  "--fault", MisbehaviourName(Settings.Fault)};
    // Holds argv by reference, so calls to add and direct push_back calls build the same list in
    // order.
    auto add = [&argv](const std::string& flag, const std::string& value) { argv.insert(argv.end(), {flag, value}); };
    if (!Settings.FaultCommand.empty())
        add("--fault-command", Settings.FaultCommand);
    if (!Settings.FaultPath.empty())
        add("--fault-path", Settings.FaultPath);
    add("--fault-skip", std::to_string(Settings.FaultSkip));
    add("--fault-times", std::to_string(Settings.FaultTimes));
    add("--trickle-ms", std::to_string(Settings.TrickleMs));
    add("--trickle-lines", std::to_string(Settings.TrickleLines));
    if (Settings.LineBytes != 0)
        add("--line-bytes", std::to_string(Settings.LineBytes));
    add("--listing-bytes", std::to_string(Settings.ListingBytes));
    if (Settings.RefuseCode != 0)
        add("--refuse-code", std::to_string(Settings.RefuseCode));
    // Zero is a real request, to cut before the first byte, so a negative number stands for unset.
    if (Settings.CutBytes >= 0)
        add("--cut-bytes", std::to_string(Settings.CutBytes));
    add("--extra-bytes", std::to_string(Settings.ExtraBytes));
    add("--late-ms", std::to_string(Settings.LateMs));
    // The form has a meaning for this fault alone, so other faults are started without it.
    if (Settings.Fault == Misbehaviour::DiskFull)
        add("--disk-full-form", Settings.DiskFullForm);
    // Bad names may hold bytes that would not survive as an argument, so each byte travels as two
    // hex digits: the newline, byte 10, becomes "0a".
    for (const std::string& name : Settings.BadNames) {
        static const char Digits[] = "0123456789abcdef";
        std::string hex;
        // The bytes must be unsigned. Byte 0xE9 gives 14 and 9, hence "e9"; as a signed char it
        // would be negative, and the index would fall outside the table.
        for (unsigned char c : name) {
            hex += Digits[c >> 4];
            hex += Digits[c & 15];
        }
        add("--bad-name-hex", hex);
    }
    if (Settings.BadNamesAreFiles)
        argv.push_back("--bad-names-as-files");
    if (Settings.RefusePasv)
        argv.push_back("--refuse-pasv");
    // Listing, size and connection faults.
    for (const auto& [name, size] : Settings.ListedSizes)
        argv.push_back("--listed-size=" + name + "=" + size);  // one argument: a value may begin with "-"
    // Joined with "=" for the same reason as the sizes above: a line of a listing often begins
    // with "-".
    for (const std::string& line : Settings.OddLines)
        argv.push_back("--odd-line=" + line);
    if (Settings.Restart)
        argv.push_back("--rest");
    add("--stall-seconds", std::to_string(Settings.StallSeconds));
    // The file that Events and AwaitEvent read.
    add("--event-log", State / "events.log");
    if (Settings.StallSilent)
        argv.push_back("--stall-silent");
    Process = StartServer(argv, State / "server.log");
}

std::string MisbehavingServer::Name() const
{
    return "misbehaving-" + MisbehaviourName(Settings.Fault);
}

std::vector<std::string> MisbehavingServer::Commands() const
{
    return Lines(ReadWholeFile(State / "commands.log"));
}

std::vector<std::string> MisbehavingServer::Events() const
{
    return Lines(ReadWholeFile(State / "events.log"));
}

// Looks for a log line equal to the event, not just containing it. A line written before the call
// counts too, and nothing is used up, so waiting for the same event again succeeds at once.
bool MisbehavingServer::AwaitEvent(const std::string& event, std::chrono::seconds limit) const
{
    // The steady clock is not moved by changes to the system time.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::vector<std::string> events = Events();
        // The log is read before the time is checked, so a limit of zero still looks once, and an
        // event logged during the last sleep is still found.
        if (std::find(events.begin(), events.end(), event) != events.end())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

VsftpdServer::VsftpdServer(VsftpdOptions options)
{
    // Replaces the name set by the base class, so that clients log in anonymously. The script is
    // given neither a user nor a password.
    UserName = "anonymous";
    std::vector<std::string> argv{Python, std::string(QUAYLIFT_HARNESS_DIR) + "/vsftpd_server.py",
                                  "--root", Root(), "--state", State.Path(),
                                  "--connect-timeout", std::to_string(options.ConnectTimeout)};
    Process = StartServer(argv, State / "server.log");
}

PureFtpdServer::PureFtpdServer()
{
    std::vector<std::string> argv{Python, std::string(QUAYLIFT_HARNESS_DIR) + "/pureftpd_server.py",
                                  "--root", Root(), "--state", State.Path(), "--user", UserName,
                                  "--password", UserPassword};
    Process = StartServer(argv, State / "server.log");
}

// This server is usable only when the tests run as root. The constructor and MakeFtpTestServer do
// not check that, so the caller asks here first.
bool PureFtpdServer::Available()
{
    return ::geteuid() == 0;
}

// Gives each server its default options, apart from the console letter. The caller owns the
// result, and the server has already been started when it is returned.
std::unique_ptr<FtpTestServer> MakeFtpTestServer(const std::string& name)
{
    if (name == "proftpd")
        return std::make_unique<ProftpdServer>();
    if (name == "vsftpd")
        return std::make_unique<VsftpdServer>();
    if (name == "pure-ftpd")
        return std::make_unique<PureFtpdServer>();
    if (name == "console-a")
        return std::make_unique<StandInConsole>(StandInOptions::ForConsole("a"));
    if (name == "console-b")
        return std::make_unique<StandInConsole>(StandInOptions::ForConsole("b"));
    if (name == "standin")
        return std::make_unique<StandInConsole>();
    // An unknown name is an error in the test, so it throws and does not return null.
    throw std::invalid_argument("no test server named " + name);
}

// Takes only the address from the server and keeps no reference to it. The server has to be
// running already and must outlive the proxy's use, because connections are passed on to it.
FaultProxy::FaultProxy(const FtpTestServer& server, FaultProxyOptions options)
{
    std::vector<std::string> argv{Python, std::string(QUAYLIFT_HARNESS_DIR) + "/fault_proxy.py",
                                  "--upstream", server.Address(),
                                  "--command-log", State / "commands.log",
                                  "--drop-after", std::to_string(options.DropAfter),
                                  "--drops", std::to_string(options.Drops),
                                  "--drop", options.Drop == FaultProxyOptions::Link::Control ? "control" : "data"};
    if (options.RefuseRest)
        argv.push_back("--refuse-rest");
    if (options.RefuseSize)
        argv.push_back("--refuse-size");
    if (!options.DropAt.empty()) {
        // The place and the count belong together, so neither is passed without the other.
        argv.insert(argv.end(), {"--drop-at", options.DropAt, "--drop-at-count", std::to_string(options.DropAtCount)});
    }
    // Zero means that no rate is passed to the script.
    if (options.Rate != 0) {
        argv.push_back("--rate");
        argv.push_back(std::to_string(options.Rate));
    }
    Process = StartServer(argv, State / "proxy.log");
}

// The commands as the proxy logged them, kept apart from any log of the server behind it.
std::vector<std::string> FaultProxy::Commands() const
{
    return Lines(ReadWholeFile(State / "commands.log"));
}
