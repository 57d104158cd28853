#include "app/MainDlg.h"
#include "app/ConnectionTestText.h"
#include "app/XboxClient.h"
#include "config/Config.h"
#include "config/ConfigDlg.h"
#include "platform/ui/MessageBox.h"

// Whatever closed the dialog, the settings are read again from config.txt and
// a new client is built from them. A copy job that is running keeps the
// client it started with until it ends.
void MainDlg::OnSetup()
{
    auto dialog = std::make_unique<ConfigDlg>();
    dialog->LoadFromConfig(theConfig);
    dialog->TestConnection = TestXboxConnection;
    dialog->DoModal();
    theConfig->ReadConfigFile();
    ReplaceXboxFtp(MakeXboxClient());
}

// A first start (no config.txt that could be read) opens Setup as soon as the
// window shows; left without saving, it says where to find Setup again.
void MainDlg::OnFirstSetup()
{
    KillTimer(FirstSetupTimer);
    OnSetup();
    if (!theConfig->IsLoaded())
        MessageBox("Please run Options->Setup");
}
