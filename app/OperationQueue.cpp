#include "app/OperationQueue.h"

#include "app/ConnectFailureText.h"

#include <atomic>
#include <thread>

#include "app/XboxClient.h"
#include "ftp/XboxFtp.h"
#include "platform/inet/StopWaits.h"
#include "platform/ui/GuiThread.h"
#include "platform/ui/MessageBox.h"

struct OperationQueue::Operation {
    Kind What;
    std::string Status;
    Work Fn;
    std::shared_ptr<XboxFtp> Client;
    OperationQueue* Queue = nullptr;
    std::stop_source Stop;      // the job is asked to stop
    std::stop_source LetGo;     // the window no longer waits for it
    // Window's thread only:
    bool Connecting = false;
    XboxFtp* ConnectingClient = nullptr;
    bool Stoppable = false;
    // The worker has begun to connect (an Update lists the local games first).
    bool Dialing = false;
};

namespace {

// Submit raises this; the worker lowers it as its last step, or StopAll does for operations that
// never got a thread.
std::atomic<int> Operations{0};
thread_local OperationQueue::Context* ThreadOperation = nullptr;

std::string CopiesWaiting(std::size_t count)
{
    // Zero adds nothing to the status, 1 gives " (1 copy queued)" and 2 gives " (2 copies
    // queued)".
    if (count == 0)
        return std::string();
    return " (" + std::to_string(count) + (count == 1 ? " copy" : " copies") + " queued)";
}

} // namespace

OperationQueue::Context* CurrentOperation()
{
    return ThreadOperation;
}

bool ConnectOnThisThread(XboxFtp& ftp)
{
    if (OperationQueue::Context* op = CurrentOperation())
        return op->Connect(ftp);
    const bool connected = ftp.Connect();
    ShowConnectFailure(ftp);
    return connected;
}

void ShowOperationStatus(const std::string& text)
{
    if (OperationQueue::Context* op = CurrentOperation())
        op->SetStatus(text);
}

int RunningOperations()
{
    return Operations.load();
}

OperationQueue::OperationQueue(std::function<void()> changed) : Changed(std::move(changed)) {}

OperationQueue::~OperationQueue()
{
    // The window is going: nothing is shown any more.
    Changed = nullptr;
    StopAll();
}

bool OperationQueue::Submit(Kind kind, std::string status, Work work)
{
    if (Busy() && kind != Kind::Copy)
        return false;
    auto op = std::make_shared<Operation>();
    op->What = kind;
    op->Status = std::move(status);
    op->Fn = std::move(work);
    op->Queue = this;
    // Counted before StartNext, because the worker it starts takes the count down again.
    Operations.fetch_add(1);
    Waiting.push_back(std::move(op));
    StartNext();
    Notify();
    return true;
}

bool OperationQueue::Connecting() const
{
    return Running != nullptr && Running->Connecting;
}

bool OperationQueue::CopyRunning() const
{
    return Running != nullptr && Running->What == Kind::Copy;
}

std::size_t OperationQueue::QueuedCopies() const
{
    return Waiting.size();
}

std::string OperationQueue::Status() const
{
    if (Running == nullptr)
        return std::string();
    std::string text = Running->Status;
    // An Update says it connects once it does; until then it lists the local games.
    if (Running->Connecting && Running->ConnectingClient != nullptr &&
        (Running->What != Kind::Update || Running->Dialing))
        text = "Connecting to " + Running->ConnectingClient->Endpoint().Address + "...";
    return text + CopiesWaiting(Waiting.size());
}

void OperationQueue::CancelConnect()
{
    if (!Connecting())
        return;
    // Emptying Running is what lets StartNext go on below; the local pointer keeps the operation
    // alive until this function returns.
    std::shared_ptr<Operation> op = std::move(Running);
    op->Stop.request_stop();
    op->LetGo.request_stop();
    // The attempt may go on for a while and holds that client: later work
    // gets a fresh one on the same settings.
    if (CurrentXboxFtp().get() == op->ConnectingClient)
        ReplaceXboxFtp(MakeXboxClient());
    StartNext();
    Notify();
}

void OperationQueue::StopCopy()
{
    // LetGo stays untouched, so the job can still reach the window with its report.
    if (CopyRunning())
        Running->Stop.request_stop();
}

bool OperationQueue::Stoppable() const
{
    return Running != nullptr && Running->Stoppable;
}

void OperationQueue::Stop()
{
    if (Stoppable())
        Running->Stop.request_stop();
}

void OperationQueue::StopAll()
{
    if (Running != nullptr) {
        Running->Stop.request_stop();
        Running->LetGo.request_stop();
        Running.reset();
    }
    // Takes off the waiting operations only. A running one has a worker that lowers the count
    // itself, and would otherwise be counted down twice.
    Operations.fetch_sub(static_cast<int>(Waiting.size()));
    Waiting.clear();
    Notify();
}

void OperationQueue::StartNext()
{
    if (Running != nullptr || Waiting.empty())
        return;
    Running = std::move(Waiting.front());
    Waiting.pop_front();
    Running->Client = CurrentXboxFtp();
    // Every operation begins by connecting its client.
    Running->Connecting = Running->Client != nullptr && Running->Client->Endpoint().Configured;
    Running->ConnectingClient = Running->Client.get();
    std::thread([op = Running] {
        SilenceThreadMessagesWhen(op->LetGo.get_token());
        Context context(op);
        ThreadOperation = &context;
        {
            // Once the window lets go (Cancel while connecting, the window
            // closing), the worker's waits for the Xbox end at once: the
            // attempt closes its socket then. A copy's own stop reaches its
            // waits through the job (RunCopyJob); what the operation does
            // after the job (the list refresh) still runs.
            StopWaitsOn waits(op->LetGo.get_token());
            op->Fn(context);
        }
        ThreadOperation = nullptr;
        RunOnGuiThread([&] {
            if (!op->LetGo.stop_requested())
                op->Queue->Finished(op);
        });
        SilenceThreadMessagesWhen({});
        Operations.fetch_sub(1);
    }).detach();
}

void OperationQueue::Finished(const std::shared_ptr<Operation>& op)
{
    // Only the operation in Running may clear it; a late end must not push out its successor.
    if (Running != op)
        return;
    Running.reset();
    StartNext();
    Notify();
}

void OperationQueue::Notify() const
{
    if (Changed)
        Changed();
}

const std::shared_ptr<XboxFtp>& OperationQueue::Context::Client() const
{
    return Op->Client;
}

std::stop_token OperationQueue::Context::StopToken() const
{
    return Op->Stop.get_token();
}

bool OperationQueue::Context::Wanted() const
{
    return !Op->LetGo.stop_requested();
}

bool OperationQueue::Context::Connect()
{
    return Op->Client != nullptr && Connect(*Op->Client);
}

bool OperationQueue::Context::Connect(XboxFtp& ftp)
{
    // Without settings the client refuses at once and silently.
    if (!ftp.Endpoint().Configured)
        return ftp.Connect();
    BeginConnect(ftp);
    const bool connected = ftp.Connect();
    const bool wanted = EndConnect(connected);
    if (connected && !wanted)
        ftp.Disconnect();
    // A failure is told unless the window let go of the attempt meanwhile.
    if (!connected && Wanted())
        ShowConnectFailure(ftp);
    return wanted;
}

void OperationQueue::Context::BeginConnect(XboxFtp& ftp)
{
    if (!ftp.Endpoint().Configured)
        return;
    OnWindowThread([&] {
        Op->Connecting = true;
        Op->Dialing = true;
        Op->ConnectingClient = &ftp;
        Op->Queue->Notify();
    });
}

bool OperationQueue::Context::EndConnect(bool connected)
{
    // Whether the window still waits is decided on its thread, where it lets go.
    bool wanted = false;
    // If the window has let go, this function does not run and wanted stays false, even for a
    // connection that succeeded.
    OnWindowThread([&] {
        wanted = true;
        Op->Connecting = false;
        Op->ConnectingClient = nullptr;
        Op->Queue->Notify();
    });
    return connected && wanted;
}

void OperationQueue::Context::AllowStop(bool allowed)
{
    OnWindowThread([&] {
        Op->Stoppable = allowed;
        Op->Queue->Notify();
    });
}

void OperationQueue::Context::SetStatus(const std::string& text)
{
    OnWindowThread([&] {
        Op->Status = text;
        Op->Queue->Notify();
    });
}

void OperationQueue::Context::OnWindowThread(const std::function<void()>& fn)
{
    // This first test only spares the trip. The one inside decides, because the window may let go
    // while the call is on its way, and it does so on the thread that runs the inner test.
    if (!Wanted())
        return;
    RunOnGuiThread([&] {
        if (!Op->LetGo.stop_requested())
            fn();
    });
}
