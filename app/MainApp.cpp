#include "app/MainApp.h"

#include "app/MainDlg.h"

bool MainApp::InitInstance()
{
    MainDlg dlg;
    dlg.DoModal();
    return false;
}
