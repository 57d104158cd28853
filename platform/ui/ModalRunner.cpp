/*
 * Chooses who runs a modal dialog: the installed runner, or a default that cancels it. Both
 * runners here call BeginModal first, cancel whatever is still open at the end and return the
 * dialog's result. The scripted one plays a queued script in between.
 */
#include "platform/ui/ModalRunner.h"

#include <atomic>

#include "platform/ui/Dialog.h"

namespace {

// Without a window there is nobody to answer a dialog: it ends as cancelled.
class NoWindowRunner : public ModalRunner {
public:
    int Run(Dialog& dialog) override
    {
        dialog.BeginModal();
        // BeginModal may already have ended the dialog; its result must then not be replaced by
        // IDCANCEL.
        if (!dialog.IsEnded())
            dialog.EndDialog(IDCANCEL);
        return dialog.GetResult();
    }
};

NoWindowRunner& DefaultRunner()
{
    static NoWindowRunner runner;
    return runner;
}

std::atomic<ModalRunner*> Installed{nullptr};

} // namespace

ModalRunner& CurrentModalRunner()
{
    ModalRunner* runner = Installed.load();
    return runner != nullptr ? *runner : DefaultRunner();
}

ModalRunner* SetModalRunner(ModalRunner* runner)
{
    return Installed.exchange(runner);
}

ScriptedModalRunner::ScriptedModalRunner() : Previous(SetModalRunner(this)) {}

ScriptedModalRunner::~ScriptedModalRunner()
{
    SetModalRunner(Previous);
}

// Scripts for the same template are used up in order, one for each run.
void ScriptedModalRunner::Expect(int templateId, Script script)
{
    std::lock_guard<std::mutex> guard(Lock);
    Scripts[templateId].push_back(std::move(script));
}

int ScriptedModalRunner::Run(Dialog& dialog)
{
    Script script;
    {
        std::lock_guard<std::mutex> guard(Lock);
        const int id = dialog.GetTemplate().Id;
        ShownIds.push_back(id);
        // An id without scripts gets an empty queue, which leaves script empty and the dialog
        // cancelled.
        auto& queue = Scripts[id];
        if (!queue.empty()) {
            script = std::move(queue.front());
            queue.pop_front();
        }
    }
    // The lock is released by now, so a script can open another dialog that comes back into Run.
    dialog.BeginModal();
    if (script && !dialog.IsEnded())
        script(dialog);
    if (!dialog.IsEnded())
        dialog.EndDialog(IDCANCEL);
    return dialog.GetResult();
}

std::vector<int> ScriptedModalRunner::Shown() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return ShownIds;
}
