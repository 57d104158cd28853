#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "config/ConnectionTest.h"
#include "platform/ui/Dialog.h"

class Config;

// The Setup dialog. Every keystroke in one of its six edits goes straight
// into the settings record; OK tidies the two directories and writes
// config.txt; Cancel, Esc and the close box leave config.txt as it was.
// Browse picks the local folder; "Test connection" tries the settings as
// typed on a worker and says what it found.
class ConfigDlg : public Dialog {
public:
    ConfigDlg();
    // Stops a test that still runs and waits for its worker.
    ~ConfigDlg() override;

    std::string LocalDirectory;
    std::string XboxDirectory;
    std::string XboxLoginName;
    std::string XboxPassword;
    Config* Settings = nullptr;
    std::string XboxIP;
    float GigsAvailable = 0.0f;
    // The launcher that images sent as images take as default.xbe, and
    // whether images go as images unless a copy says otherwise.
    std::string LauncherPath;
    bool SendAsImage = false;

    // Fills the members from the record when it holds settings.
    void LoadFromConfig(Config* config);

    // How "Test connection" tests; without one the button is disabled.
    // Set before the dialog runs.
    ConnectionTest TestConnection;

    bool OnInitDialog() override;
    void OnBrowse();
    void OnTestConnection();
    // The test's timer: shows what it found once it has ended.
    void OnTestTimer();
    void OnClickedOK();
    void OnChangeLocalDirectory();
    void OnChangeXboxDirectory();
    void OnChangeXboxLoginName();
    void OnChangeXboxPassword();
    void OnChangeXboxIP();
    void OnChangeGigsAvailable();
    void OnChangeLauncher();
    // The button that switches how images are copied by default.
    void OnClickedSendAs();

    // The button's text for each way.
    static std::string SendAsText(bool asImage);

protected:
    void DoDataExchange(DataExchange& dx) override;

private:
    void CarryIntoRecord(const std::function<void()>& store);

    std::mutex TestLock;
    std::optional<std::string> TestFound;  // what the test that ended found (under TestLock)
    std::jthread TestWorker;
};
