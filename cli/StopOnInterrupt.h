#pragma once

#include <stop_token>

// Ctrl+C stops the job in hand instead of killing the process: SIGINT is
// taken by a thread of its own that asks the job's stop source to stop, so
// the transfer loops end between two chunks and clean up. A second Ctrl+C
// ends the process at once (exit status 130).
//
// Install before any other thread starts (the signal mask is inherited).
class StopOnInterrupt {
public:
    StopOnInterrupt();
    ~StopOnInterrupt();
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

    std::stop_token Token() const { return Source.get_token(); }
    bool Interrupted() const { return Source.stop_requested(); }

private:
    std::stop_source Source;
};
