#pragma once

#include <atomic>
#include <memory>
#include <stop_token>

// Ctrl+C (SIGINT), SIGTERM and SIGHUP (what `timeout`, a service manager, a
// closed terminal or ssh session send) stop the job in hand instead of
// killing the process: the signals are taken by a thread of its own that
// asks the job's stop source to stop, so the transfer loops and every wait
// for the Xbox end at once and clean up (the partial file removed, the
// report written). The process then ends with 128 + the signal's number
// (130, 143, 129). A second such signal ends the process at once, with the
// same status.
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
    // The first signal that stopped the job (SIGINT, SIGTERM, SIGHUP), or 0.
    int Signal() const { return Taken->load(); }
    // 128 + Signal(): the exit status of a stopped run.
    int ExitStatus() const { return 128 + Signal(); }

private:
    std::stop_source Source;
    std::shared_ptr<std::atomic<int>> Taken = std::make_shared<std::atomic<int>>(0);
};
