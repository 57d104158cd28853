#include "app/MainApp.h"

#include "app/MainDlg.h"
#include "app/TransferJob.h"

bool MainApp::InitInstance()
{
    auto* dlg = new MainDlg;
    dlg->DoModal();
    // A copy job still running drives the window's bars until the process
    // ends; the window must outlive it.
    if (RunningCopyJobs() == 0)
        delete dlg;
    return false;
}
