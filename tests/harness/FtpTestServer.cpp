#include "tests/harness/FtpTestServer.h"

#include <sstream>
#include <stdexcept>

#ifndef QUAYLIFT_HARNESS_DIR
#error "QUAYLIFT_HARNESS_DIR must name tests/harness"
#endif

namespace {

const char* Python = "/usr/bin/python3";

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
    argv.insert(argv.end(), {"--port", ""});
    for (int attempt = 1;; ++attempt) {
        argv.back() = std::to_string(TestServerPort());
        try {
            return std::make_unique<ServerProcess>(argv, log);
        } catch (const std::runtime_error&) {
            if (attempt == 5)
                throw;
        }
    }
}

} // namespace

FtpTestServer::FtpTestServer() = default;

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
    if (Options.MkdExists != 0)
        argv.insert(argv.end(), {"--mkd-exists", std::to_string(Options.MkdExists)});
    if (Options.Execute)
        argv.push_back("--execute");
    if (Options.Intruder)
        argv.push_back("--intruder");
    for (const std::string& line : Options.ExtraListLines)
        argv.insert(argv.end(), {"--extra-list-line", line});
    Process = StartServer(argv, State / "server.log");
}

std::string StandInConsole::Name() const
{
    if (!Options.Console.empty())
        return "console-" + Options.Console;
    return "standin";
}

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

std::vector<std::string> StandInConsole::Commands() const
{
    return Lines(ReadWholeFile(State / "commands.log"));
}

ProftpdServer::ProftpdServer()
{
    std::vector<std::string> argv{Python, std::string(QUAYLIFT_HARNESS_DIR) + "/proftpd_server.py",
                                  "--root", Root(), "--state", State.Path(), "--user", UserName,
                                  "--password", UserPassword};
    Process = StartServer(argv, State / "server.log");
}

std::unique_ptr<FtpTestServer> MakeFtpTestServer(const std::string& name)
{
    if (name == "proftpd")
        return std::make_unique<ProftpdServer>();
    if (name == "console-a")
        return std::make_unique<StandInConsole>(StandInOptions::ForConsole("a"));
    if (name == "console-b")
        return std::make_unique<StandInConsole>(StandInOptions::ForConsole("b"));
    if (name == "standin")
        return std::make_unique<StandInConsole>();
    throw std::invalid_argument("no test server named " + name);
}
