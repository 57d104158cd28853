#include "cli/StopOnInterrupt.h"

#include "cli/ExitStatus.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

StopOnInterrupt::StopOnInterrupt()
{
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
    // The thread lives as long as the process; it holds only the stop state.
    std::thread([interrupt, source = Source] () mutable {
        int signal = 0;
        bool first = true;
        while (sigwait(&interrupt, &signal) == 0) {
            if (!first)
                ::_exit(ExitInterrupted);
            first = false;
            source.request_stop();
        }
    }).detach();
}

StopOnInterrupt::~StopOnInterrupt() = default;
