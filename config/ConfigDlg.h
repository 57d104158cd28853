#pragma once

#include <functional>
#include <string>

#include "platform/ui/Dialog.h"

class Config;

// The Setup dialog. Every keystroke in one of its six edits goes straight
// into the settings record; OK tidies the two directories and writes
// config.txt.
class ConfigDlg : public Dialog {
public:
    ConfigDlg();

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

    void OnBrowse();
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
};
