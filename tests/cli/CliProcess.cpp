/*
 * Starts the command-line program as a child process and turns its end into one status number.
 * RunCli and StartCli share Start, which forks and gives the child a pipe as standard input, and
 * the child then goes through ExecCli and never returns to the test's code. Output goes to files,
 * so a child that prints a lot cannot stall on a pipe nobody reads. A pid from StartCli has to be
 * passed to WaitCli later, while RunCli waits itself.
 */
#include "CliProcess.h"

#include "tests/harness/TempFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr const char* ScriptProgram = "/usr/bin/script";

std::string ShellQuoted(const std::string& text)
{
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and opens it again: a'b becomes 'a'\''b'.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

[[noreturn]] void ExecCli(const CliRun& run, int input, const std::string& outFile, const std::string& errFile)
{
    // The test may run with SIGINT blocked or ignored; the program starts clean.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGINT, SIG_DFL);
    ::dup2(input, 0);
    // The output files are opened before the chdir below, so relative names still mean the test's
    // own folder.
    int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // A folder that cannot be entered ends the child with 126 and a failed exec with 127, which
    // the test then sees as the exit status.
    if (!run.Folder.empty() && ::chdir(run.Folder.c_str()) != 0)
        ::_exit(126);
    for (const auto& [name, value] : run.Env)
        ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<std::string> args{QUAYLIFT_CLI};
    args.insert(args.end(), run.Args.begin(), run.Args.end());
    if (run.Terminal) {
        std::string line;
        for (const std::string& arg : args)
            line += (line.empty() ? "" : " ") + ShellQuoted(arg);
        // script takes the command as one string, which is why the arguments are quoted above; -e
        // makes it return the command's own exit status.
        args = {ScriptProgram, "-qec", line, "/dev/null"};
    }
    // These pointers lead into the strings of args, so args must not change from here on.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

pid_t Start(const CliRun& run, const std::string& outFile, const std::string& errFile, int& inputWrite)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[1]);
        ExecCli(run, pipeFds[0], outFile, errFile);
    }
    ::close(pipeFds[0]);
    // The caller owns this write end and has to close it, or the child never sees the end of its
    // input.
    inputWrite = pipeFds[1];
    return pid;
}

} // namespace

bool CanRunOnATerminal()
{
    return ::access(ScriptProgram, X_OK) == 0;
}

int WaitCli(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child killed by SIGINT, signal 2, gives 130.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

CliResult RunCli(const CliRun& run)
{
    TempFolder outputs("quaylift-cli-run");
    int input = -1;
    pid_t pid = Start(run, outputs / "out", outputs / "err", input);
    if (!run.Input.empty())
        (void)!::write(input, run.Input.data(), run.Input.size());
    ::close(input);
    CliResult result;
    result.Status = WaitCli(pid);
    result.Out = ReadWholeFile(outputs / "out");
    result.Err = ReadWholeFile(outputs / "err");
    return result;
}

pid_t StartCli(const CliRun& run, const std::string& outFile, const std::string& errFile)
{
    int input = -1;
    pid_t pid = Start(run, outFile, errFile, input);
    ::close(input);
    return pid;
}
