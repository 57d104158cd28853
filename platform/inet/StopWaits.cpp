/*
 * Lets a stop token end the blocking polls of one thread. Each StopWaitsOn pushes a scope onto a
 * thread-local chain, and PollOrStop polls the caller's descriptors together with the eventfds of
 * those scopes, so a stop requested on another thread wakes the poll and turns into
 * OperationCancelled. A CleanUpAfterStop made after a stop suspends that throwing and works
 * against a deadline kept in the stopped scope, so replies can still be read. Scopes must end on
 * their own thread in reverse order of creation, because the destructor just puts the outer one
 * back.
 */
#include "platform/inet/StopWaits.h"

#include "platform/inet/InternetException.h"
#include "platform/inet/InternetTimeouts.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Wakes the waits of a scope: its eventfd becomes readable for good.
struct WakeWaits {
    int Fd;
    void operator()() const noexcept
    {
        const uint64_t one = 1;
        while (::write(Fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
};

// Without an eventfd (the system refused one) a wait looks at its stop this often.
constexpr std::chrono::milliseconds StopPollSlice{50};

} // namespace

struct StopWaitsOn::Scope {
    std::stop_token Token;
    int Event = -1;
    std::optional<std::stop_callback<WakeWaits>> Callback;
    Scope* Outer = nullptr;
    // When the clean-up after this scope's stop must be over.
    std::optional<Clock::time_point> CleanupBy;
};

namespace {

thread_local StopWaitsOn::Scope* Innermost = nullptr;
// A count, not a flag, so that the end of a nested clean-up does not make stops throw again inside
// the outer one.
thread_local int CleaningUp = 0;

// The outermost scope whose stop was requested: its clean-up budget is the job's.
StopWaitsOn::Scope* OutermostRequested()
{
    StopWaitsOn::Scope* found = nullptr;
    for (StopWaitsOn::Scope* scope = Innermost; scope != nullptr; scope = scope->Outer)
        if (scope->Token.stop_requested())
            found = scope;
    return found;
}

} // namespace

StopWaitsOn::StopWaitsOn(std::stop_token stop) : Own(new Scope)
{
    Own->Token = std::move(stop);
    if (Own->Token.stop_possible()) {
        Own->Event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // If the stop was requested already, emplace runs the callback at once on this thread, so
        // the event must exist before it.
        if (Own->Event >= 0)
            Own->Callback.emplace(Own->Token, WakeWaits{Own->Event});
    }
    Own->Outer = Innermost;
    Innermost = Own;
}

StopWaitsOn::~StopWaitsOn()
{
    Innermost = Own->Outer;
    // The callback is gone (and done, if it was running) before its descriptor.
    Own->Callback.reset();
    if (Own->Event >= 0)
        ::close(Own->Event);
    delete Own;
}

CleanUpAfterStop::CleanUpAfterStop()
{
    StopWaitsOn::Scope* stopped = OutermostRequested();
    if (stopped == nullptr)
        return;
    // Set once per scope: if a first clean-up uses 700 ms of a 1000 ms budget, the next one has
    // 300 ms left, not a new 1000.
    if (!stopped->CleanupBy)
        stopped->CleanupBy = Clock::now() + InternetTimeouts::Get().StopCleanup;
    Active = true;
    ++CleaningUp;
}

CleanUpAfterStop::~CleanUpAfterStop()
{
    if (Active)
        --CleaningUp;
}

bool StopRequestedOnThisThread()
{
    return OutermostRequested() != nullptr;
}

void ThrowIfStopped()
{
    if (CleaningUp == 0 && StopRequestedOnThisThread())
        ThrowStopped();
}

void ThrowStopped()
{
    throw InternetException(InternetError::OperationCancelled, "The operation was stopped.");
}

bool IsStop(const InternetException& error)
{
    return error.GetError() == InternetError::OperationCancelled;
}

int PollOrStop(pollfd* entries, nfds_t count, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    // In a clean-up the stop is not watched, and its deadline bounds every wait.
    const bool watching = CleaningUp == 0;
    if (!watching) {
        if (StopWaitsOn::Scope* stopped = OutermostRequested(); stopped != nullptr && stopped->CleanupBy)
            deadline = std::min(deadline, *stopped->CleanupBy);
    }
    std::vector<pollfd> watched(entries, entries + count);
    bool sliced = false;
    if (watching) {
        for (StopWaitsOn::Scope* scope = Innermost; scope != nullptr; scope = scope->Outer) {
            if (!scope->Token.stop_possible())
                continue;
            if (scope->Event >= 0)
                watched.push_back(pollfd{scope->Event, POLLIN, 0});
            else
                sliced = true;
        }
    }
    for (;;) {
        if (watching && StopRequestedOnThisThread())
            ThrowStopped();
        // Rounded up, since 0.4 ms cut to 0 would make poll return at once and the loop spin until
        // the deadline.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0)
            left = std::chrono::milliseconds(0);
        if (sliced)
            left = std::min(left, StopPollSlice);
        for (pollfd& entry : watched)
            entry.revents = 0;
        const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        int found = 0;
        // The caller's entries come first in watched, so the indices match; a scope's event is not
        // counted as a ready descriptor.
        for (nfds_t i = 0; i < count; ++i) {
            entries[i].revents = watched[i].revents;
            if (entries[i].revents != 0)
                ++found;
        }
        // Checked before the result is returned, so a stop wins even when the caller's descriptors
        // are ready.
        if (watching && StopRequestedOnThisThread())
            ThrowStopped();
        if (found > 0)
            return found;
        // A poll that ends with nothing ready may only have used up its 50 ms slice, so the clock
        // decides whether time ran out.
        if (ready == 0 && Clock::now() >= deadline)
            return 0;
    }
}
