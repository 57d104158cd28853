#include "cli/CommandLine.h"
#include "cli/StopOnInterrupt.h"
#include "platform/fs/LargeFileSeeks.h"
#include "platform/inet/StopWaits.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>

int main(int argc, char** argv)
{
    StopOnInterrupt interrupt;  // before any other thread
    std::ios::sync_with_stdio(false);
    LargeFileSeeks = sizeof(off_t) >= 8;

    winsize size{};
    int columns = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    CommandLineStreams streams{std::cout, std::cerr, std::cin, ::isatty(STDIN_FILENO) == 1,
                               ::isatty(STDERR_FILENO) == 1, columns};
    int status = 0;
    {
        // The signal ends every wait for the Xbox at once, also outside a copy job.
        StopWaitsOn waits(interrupt.Token());
        status = RunCommandLine(argc, argv, streams, interrupt.Token());
    }
    std::cout.flush();
    return interrupt.Interrupted() ? interrupt.ExitStatus() : status;
}
