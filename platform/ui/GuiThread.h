#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The window's controls and texts belong to one thread. A copy worker hands
// its window updates to that thread and waits for them, in the order it makes
// them, the way a sent window message works.
class GuiDispatcher {
public:
    virtual ~GuiDispatcher() = default;
    virtual bool IsGuiThread() const = 0;
    // Runs fn on the window's thread and returns when it has run.
    virtual void RunAndWait(const std::function<void()>& fn) = 0;
    // On the window's thread, outside any dialog: serves handed-over calls
    // until done() holds or the time is up.
    virtual void ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) = 0;
};

// Installs the dispatcher (nullptr removes it); returns the previous one.
GuiDispatcher* SetGuiDispatcher(GuiDispatcher* dispatcher);

// Runs fn on the window's thread and waits for it: at once when called on that
// thread. Without a dispatcher (no window) fn runs on the caller's thread,
// serialised with every other such call.
void RunOnGuiThread(const std::function<void()>& fn);

bool IsGuiThread();

// On the window's thread: serves the calls that workers hand over until
// done() holds or the time is up (for workers that are still ending when the
// window has closed). Returns done().
bool ServeGuiCallsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// A dispatcher for tests without a window: the thread that creates it plays
// the window's thread and runs the handed-over calls while it pumps.
class ManualGuiLoop : public GuiDispatcher {
public:
    ManualGuiLoop();
    ~ManualGuiLoop() override;

    bool IsGuiThread() const override { return std::this_thread::get_id() == Owner; }
    void RunAndWait(const std::function<void()>& fn) override;

    // Runs the calls waiting now.
    void Pump();
    // Pumps until done() holds or the time is up; returns done().
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));
    void ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) override
    {
        PumpUntil(done, limit);
    }

private:
    struct Call {
        const std::function<void()>* Fn;
        bool Done = false;
    };
    std::thread::id Owner;
    GuiDispatcher* Previous;
    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<Call*> Queue;
};
