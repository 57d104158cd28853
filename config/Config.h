#pragma once

#include <mutex>
#include <string>

// The user's settings and the file that keeps them, config.txt in the
// directory that was current at start-up.
//
// The record is changed on the window's thread only; copy workers read it
// through the getters, which hand out copies taken under the record's lock.
class Config {
public:
    Config() = default;

    std::string GetLocalDirectory() const;
    std::string GetXboxDirectory() const;
    std::string GetXboxLoginName() const;
    std::string GetXboxPassword() const;
    std::string GetXboxIP() const;
    float GetGigsAvailable() const;
    // Whether an image is sent as an image (for a console that boots images
    // from its hard disk) unless a copy says otherwise; and the user's
    // launcher file that such a copy sends as the game's default.xbe.
    bool GetSendAsImage() const;
    std::string GetLauncherPath() const;

    void SetLocalDirectory(std::string value);
    void SetXboxDirectory(std::string value);
    void SetXboxLoginName(std::string value);
    void SetXboxPassword(std::string value);
    void SetXboxIP(std::string value);
    void SetGigsAvailable(float value);
    void SetSendAsImage(bool value);
    void SetLauncherPath(std::string value);

    bool IsLoaded() const;
    void SetExecDirectory(std::string value);
    std::string GetExecDirectory() const;

    // Reads config.txt from the settings folder; true when settings were read.
    bool ReadConfigFile();
    // Writes config.txt into the settings folder, readable by its owner only.
    // A config.txt (or the target of a link there) of another user, or one
    // that cannot be made owner-only, is not written: "Can't write config file!".
    void WriteConfigFile();

private:
    mutable std::mutex Lock;
    std::string LocalDirectory;
    std::string XboxDirectory;
    std::string XboxLoginName;
    std::string XboxPassword;
    std::string XboxIP;
    float GigsAvailable = 0.0f;
    bool SendAsImage = false;
    std::string LauncherPath;
    bool Loaded = false;
    std::string ExecDirectory;
};

// The one settings record, created before the window opens and never freed.
extern Config* theConfig;
