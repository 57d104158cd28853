#pragma once

// What the command line's exit status says; scripts rely on these values.
enum ExitStatus : int {
    ExitDone = 0,          // everything asked for was done
    ExitItemFailed = 1,    // some item failed or was refused; stderr says which
    ExitUsage = 2,         // bad usage or unusable settings
    ExitNoConnection = 3,  // no connection to the Xbox, or login refused
    ExitInterrupted = 130, // stopped by Ctrl+C
};
