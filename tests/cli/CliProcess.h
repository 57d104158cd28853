#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// Runs the real quaylift-cli as a process, as a script would: standard input
// not a terminal (empty, or the given text), both outputs captured.
struct CliRun {
    std::vector<std::string> Args;
    std::string Folder;                        // current folder ("" for the test's own)
    std::map<std::string, std::string> Env;    // added to the test's environment
    std::string Input;                         // standard input
    // Run it on a terminal of its own (a pseudo-terminal made by util-linux's
    // script, which passes Input on as typed and echoes it): questions are
    // asked and progress is drawn in place. Out then holds everything the
    // terminal showed.
    bool Terminal = false;
};

// Whether Terminal runs can be made here.
bool CanRunOnATerminal();

struct CliResult {
    int Status = -1;   // exit status; 128 + N for a signal N
    std::string Out;
    std::string Err;
};

CliResult RunCli(const CliRun& run);

// Starts it without waiting; outputs go to the files named.
pid_t StartCli(const CliRun& run, const std::string& outFile, const std::string& errFile);
// Waits for a process StartCli started; its exit status as above.
int WaitCli(pid_t pid);
