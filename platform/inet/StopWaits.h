#pragma once

#include <poll.h>

#include <chrono>
#include <optional>
#include <stop_token>

class InternetException;

// Stop requests for the socket waits of one thread. While a StopWaitsOn
// lives, every wait of the FTP client on its thread (connecting, the
// greeting, each reply, the data connection, every read and write of data
// and listings) also wakes when its token is asked to stop, and then throws
// InternetException with InternetError::OperationCancelled: a stop, never a
// time-out or a broken link. The token's stop callback writes an eventfd
// that every poll of the thread watches, so a stop ends a wait at once,
// however silent the server is.
//
// Scopes nest (an operation's stop, then one transfer's); a wait wakes on
// any of them. A StopWaitsOn belongs to the thread that made it.
class StopWaitsOn {
public:
    explicit StopWaitsOn(std::stop_token stop);
    ~StopWaitsOn();
    StopWaitsOn(const StopWaitsOn&) = delete;
    StopWaitsOn& operator=(const StopWaitsOn&) = delete;

    struct Scope;

private:
    Scope* Own;
};

// The clean-up after a stop: taking a transfer back (its reply, DELE of a
// partial upload) and QUIT. While one lives on a thread whose stop was
// requested when it was made, the waits of the thread no longer wake on the
// stop, and each ends by the clean-up's deadline at the latest: one budget
// of InternetTimeouts::StopCleanup (a second) from the first clean-up after
// the stop, shared by all that follow, so that a server that does not answer
// keeps the program at most that long. Without a stop requested it changes
// nothing.
class CleanUpAfterStop {
public:
    CleanUpAfterStop();
    ~CleanUpAfterStop();
    CleanUpAfterStop(const CleanUpAfterStop&) = delete;
    CleanUpAfterStop& operator=(const CleanUpAfterStop&) = delete;

private:
    bool Active = false;
};

// Whether a stop watched by this thread's waits has been requested.
bool StopRequestedOnThisThread();
// Throws as a wait would when a stop of this thread is requested (and no
// clean-up after it is under way): for what would start new traffic.
void ThrowIfStopped();

// Polls entries (their revents filled in) until one is ready, the timeout
// runs out, or a stop of this thread is requested. The number of entries
// ready, 0 when the time ran out, -1 when poll failed (errno). Throws
// InternetException (OperationCancelled) on a stop, also one requested
// before the call.
int PollOrStop(pollfd* entries, nfds_t count, std::chrono::milliseconds timeout);

// Throws the InternetException of a stop.
[[noreturn]] void ThrowStopped();
// Whether error is that of a stop.
bool IsStop(const InternetException& error);
