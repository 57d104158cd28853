/*
 * Routes work to the thread that owns the window through one installed dispatcher, or runs it on
 * the caller's thread under a shared lock when there is none. ManualGuiLoop is such a dispatcher:
 * workers queue a call and block, and the owning thread runs it when it pumps.
 */
#include "platform/ui/GuiThread.h"

#include <atomic>

namespace {

std::atomic<GuiDispatcher*> Installed{nullptr};

// Recursive because fn may itself call RunOnGuiThread on the same thread, which would deadlock on
// a plain mutex.
std::recursive_mutex& NoWindowLock()
{
    static std::recursive_mutex lock;
    return lock;
}

} // namespace

GuiDispatcher* SetGuiDispatcher(GuiDispatcher* dispatcher)
{
    return Installed.exchange(dispatcher);
}

bool IsGuiThread()
{
    GuiDispatcher* dispatcher = Installed.load();
    // Without a dispatcher every thread counts as the window's thread.
    return dispatcher == nullptr || dispatcher->IsGuiThread();
}

void RunOnGuiThread(const std::function<void()>& fn)
{
    GuiDispatcher* dispatcher = Installed.load();
    if (dispatcher == nullptr) {
        std::lock_guard<std::recursive_mutex> guard(NoWindowLock());
        fn();
        return;
    }
    // Queueing from the window's own thread would wait for a call that only this thread can run.
    if (dispatcher->IsGuiThread()) {
        fn();
        return;
    }
    dispatcher->RunAndWait(fn);
}

bool ServeGuiCallsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    GuiDispatcher* dispatcher = Installed.load();
    if (dispatcher != nullptr && dispatcher->IsGuiThread()) {
        dispatcher->ServeUntil(done, limit);
        return done();
    }
    // Without a window the workers' calls run on their own threads.
    const auto end = std::chrono::steady_clock::now() + limit;
    // done() is tested before the clock, so a limit of zero still checks it.
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

ManualGuiLoop::ManualGuiLoop() : Owner(std::this_thread::get_id()), Previous(SetGuiDispatcher(this)) {}

ManualGuiLoop::~ManualGuiLoop()
{
    // The previous dispatcher goes back first, so new calls no longer come here; the pump then
    // releases workers whose calls are already queued.
    SetGuiDispatcher(Previous);
    Pump();
}

void ManualGuiLoop::RunAndWait(const std::function<void()>& fn)
{
    // The queue holds a pointer to this stack object, which stays valid because the function
    // returns only after Done is set.
    Call call{&fn};
    std::unique_lock<std::mutex> guard(Lock);
    Queue.push_back(&call);
    Wake.notify_all();
    Wake.wait(guard, [&] { return call.Done; });
}

void ManualGuiLoop::Pump()
{
    for (;;) {
        Call* call;
        {
            std::lock_guard<std::mutex> guard(Lock);
            if (Queue.empty())
                return;
            call = Queue.front();
            Queue.pop_front();
        }
        (*call->Fn)();
        // Fn ran without the lock, so other workers could queue meanwhile. Done is set and
        // signalled under it, so the waiter cannot return and destroy the call before this thread
        // has finished with it.
        std::lock_guard<std::mutex> guard(Lock);
        call->Done = true;
        Wake.notify_all();
    }
}

bool ManualGuiLoop::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        Pump();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::unique_lock<std::mutex> guard(Lock);
        // The short timeout matters because done() can become true without any call being queued
        // to wake the loop.
        Wake.wait_for(guard, std::chrono::milliseconds(5), [&] { return !Queue.empty(); });
    }
}
