#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

class XboxFtp;

// The window's work that needs the Xbox: list refreshes, deletes, renames,
// launches and copy jobs. Each runs on a worker thread of its own, one at a
// time: while one runs, only copies are taken, and they wait in turn. The
// window's thread starts them, shows what runs and can let go of one that is
// still connecting; it never waits for a worker.
//
// Everything here but the OperationContext is for the window's thread only.
class OperationQueue {
public:
    enum class Kind { Update, Delete, Rename, Launch, Copy };
    class Context;
    using Work = std::function<void(Context&)>;

    // changed runs on the window's thread whenever what runs or what the
    // status says changes.
    explicit OperationQueue(std::function<void()> changed);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // Starts work at once, or queues it behind what runs when it is a copy.
    // False (nothing done) when something runs and it is not a copy.
    bool Submit(Kind kind, std::string status, Work work);

    bool Busy() const { return Running != nullptr; }
    // The running operation waits for its connection to be made.
    bool Connecting() const;
    // A copy job runs (connecting or copying).
    bool CopyRunning() const;
    std::size_t QueuedCopies() const;
    // What the status text says: what runs and how many copies wait.
    std::string Status() const;

    // Lets go of the operation that is connecting: it will neither change the
    // window nor show a message, its client is replaced by a fresh one, and
    // the next queued copy starts. Its attempt ends at once (its socket is
    // closed): letting go ends every wait of the worker for the Xbox
    // (platform/inet/StopWaits.h), here and in StopAll.
    void CancelConnect();
    // Asks the running copy job to stop; it ends with its report.
    void StopCopy();
    // The running operation is in a part that a stop ends early (reading the
    // games' identities after a list refresh): Cancel and Esc stop that part.
    bool Stoppable() const;
    // Asks the running operation to stop when it is Stoppable.
    void Stop();
    // Lets go of everything (the window is closing): the running operation is
    // stopped and silenced, the queued ones are dropped.
    void StopAll();

    struct Operation;

private:
    void StartNext();
    void Finished(const std::shared_ptr<Operation>& op);
    void Notify() const;

    std::function<void()> Changed;
    std::shared_ptr<Operation> Running;
    std::deque<std::shared_ptr<Operation>> Waiting;
};

// One operation as its worker sees it. The worker thread owns it.
class OperationQueue::Context {
public:
    explicit Context(std::shared_ptr<Operation> op) : Op(std::move(op)) {}

    // The client the operation works with (the process's one when it started).
    const std::shared_ptr<XboxFtp>& Client() const;
    // Set when the job is asked to stop (Cancel, or the window closing).
    std::stop_token StopToken() const;
    // False once the window has let go of the operation: from then on it
    // must not touch the window.
    bool Wanted() const;

    // Connects ftp (the operation's client unless given) while the status
    // says "Connecting to <address>...". False when connecting failed (the
    // client said why) or the window let go meanwhile (then the connection,
    // if made, is closed again).
    bool Connect();
    bool Connect(XboxFtp& ftp);
    // The same in two halves, for a copy job that connects by itself: true
    // when connected and still wanted (a connection nobody wants any more is
    // the caller's to close).
    void BeginConnect(XboxFtp& ftp);
    bool EndConnect(bool connected);

    // Whether a stop (Stop) may end what the operation does now.
    void AllowStop(bool allowed);

    // What the status text says from now on.
    void SetStatus(const std::string& text);
    // Runs fn on the window's thread unless the window has let go.
    void OnWindowThread(const std::function<void()>& fn);

private:
    std::shared_ptr<Operation> Op;
};

// The operation that runs on the calling thread; null on other threads.
OperationQueue::Context* CurrentOperation();

// Connects ftp, through the operation of this thread if there is one.
bool ConnectOnThisThread(XboxFtp& ftp);
// Sets the status of this thread's operation, if there is one.
void ShowOperationStatus(const std::string& text);

// Operations queued or with a worker still running (including workers the
// window has let go of): for an orderly end, and for tests.
int RunningOperations();
