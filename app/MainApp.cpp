#include "app/MainApp.h"

#include "app/MainDlg.h"
#include "app/OperationQueue.h"
#include "app/TransferJob.h"
#include "platform/ui/GuiThread.h"

#include <vector>

bool MainApp::InitInstance()
{
    auto* dlg = new MainDlg;
    dlg->DoModal();
    // A copy job that was stopped as the window closed removes its partial
    // file and closes its connection: give it the time it needs (it checks
    // its stop between chunks), serving what it hands to the window's thread.
    ServeGuiCallsUntil([] { return RunningCopyJobs() == 0; }, std::chrono::seconds(10));
    // A worker still running holds the window; it must outlive it, so it is
    // kept in a list that is never destroyed (past the static destructors too).
    static auto* outliving = new std::vector<MainDlg*>;
    if (RunningOperations() == 0)
        delete dlg;
    else
        outliving->push_back(dlg);
    return false;
}
