#pragma once

#include <istream>
#include <ostream>
#include <stop_token>

// The whole command line: parses argv, runs the command and returns the exit
// status (ExitStatus.h). Results go to out, everything else to err.
// stdinIsTerminal / stderrIsTerminal choose questions and the progress form.
struct CommandLineStreams {
    std::ostream& Out;
    std::ostream& Err;
    std::istream& In;
    bool InIsTerminal = false;
    bool ErrIsTerminal = false;
    int Columns = 80;
};

int RunCommandLine(int argc, char** argv, CommandLineStreams streams, std::stop_token stop);
