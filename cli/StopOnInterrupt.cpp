#include "cli/StopOnInterrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

StopOnInterrupt::StopOnInterrupt()
{
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    // The thread lives as long as the process; it holds only the stop state.
    std::thread([stopping, source = Source, taken = Taken]() mutable {
        int signal = 0;
        while (sigwait(&stopping, &signal) == 0) {
            int first = 0;
            // The signal is noted before the stop is asked for, so that
            // whoever sees the stop sees which signal it was.
            if (!taken->compare_exchange_strong(first, signal))
                ::_exit(128 + first);
            source.request_stop();
        }
    }).detach();
}

StopOnInterrupt::~StopOnInterrupt() = default;
