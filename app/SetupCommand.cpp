#include "app/MainDlg.h"
#include "app/XboxClient.h"
#include "config/Config.h"
#include "config/ConfigDlg.h"

// Whatever closed the dialog, the settings are read again from config.txt and
// a new client is built from them. A copy job that is running keeps the
// client it started with until it ends.
void MainDlg::OnSetup()
{
    auto dialog = std::make_unique<ConfigDlg>();
    dialog->LoadFromConfig(theConfig);
    dialog->DoModal();
    theConfig->ReadConfigFile();
    ReplaceXboxFtp(MakeXboxClient());
}
